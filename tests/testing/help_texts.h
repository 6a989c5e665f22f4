// Help texts of the program, each without the short text above it: printed by the built binary,
// and by the command layer's mirror of the program's tree (tests/cli/example_tree.h).
#pragma once

namespace zumira::testing {

// zumira -h
inline constexpr const char* kRootUsage =
    "Usage:\n"
    "  zumira [options]\n"
    "  zumira [command]\n"
    "\n"
    "Available Commands:\n"
    "  config      配置文件路径与初始化\n"
    "  help        全部指令说明与终端子命令\n"
    "  install     安装到用户目录并加入 PATH\n"
    "  login       浏览器登录并写入岚栖 MCP Token\n"
    "  logout      清除本地岚栖 MCP Token\n"
    "  mcp         MCP 连接与探测（stdio、远端 HTTP / SSE）\n"
    "  menu        查询门店饮品菜单\n"
    "  model       列出或切换 models.profiles 中的模型\n"
    "  models      LLM 模型配置（list / status / set / add / remove / auth）\n"
    "  order       订单预览、创建、详情与取消\n"
    "  product     查询门店商品\n"
    "  skills      Skill 相关\n"
    "  store       查询附近门店\n"
    "  version     打印版本信息\n"
    "\n"
    "Options:\n"
    "      --config string   配置文件路径（默认 ~/.zumira/config.json）\n"
    "  -c, --continue        继续最近保存的对话（聊天界面或 -p）\n"
    "  -h, --help            help for zumira\n"
    "  -p, --prompt string   发送一条 prompt 完成交互\n"
    "\n"
    "Use \"zumira [command] --help\" for more information about a command.\n";

// zumira order create -h; also what follows the error line when its arguments are wrong.
inline constexpr const char* kOrderCreateUsage =
    "Usage:\n"
    "  zumira order create <deptId> [options]\n"
    "\n"
    "Options:\n"
    "      --coupon stringArray    优惠券编码，来自 previewOrder 返回，可重复\n"
    "  -h, --help                  help for create\n"
    "      --lat float             纬度\n"
    "      --lng float             经度\n"
    "  -p, --product stringArray   商品，格式 productId:skuCode[:amount]，可重复\n"
    "\n"
    "Global Options:\n"
    "      --config string   配置文件路径（默认 ~/.zumira/config.json）\n";

}  // namespace zumira::testing
