#include "slash/help.h"

#include "base/strings.h"

namespace zumira::slash {
namespace {

constexpr const char* kHelpText = R"(
【会话内 / 指令】
  /help
    说明：显示本帮助：全部会话内指令与终端子命令
    参数：无
    别名：/、/?、/h
  /clear
    说明：清空当前对话并开始新的对话（已保存的对话保留，不修改配置文件）
    参数：无
    别名：/cls
  /resume [序号]
    说明：列出最近保存的对话（时间、第一句、订单数）；带序号时继续该对话
    参数：可选，序号，例：/resume 1
    别名：无
  /config
    说明：显示本次启动使用的配置文件绝对路径
    参数：无
    别名：/cfg
  /model [名称]
    说明：列出 models.profiles 中的模型，或切换当前模型；输入 /model 时输入框下方列出模型候选（↑↓ 选择，Tab 填入，Enter 切换）
    参数：可选，模型名称，例：/model deepseek
    别名：无
  /models add|list|status|remove
    说明：配置 LLM 模型，修改立即写入 config.json
    子命令：
      /models                 显示 /models 用法
      /models list            列出已配置模型（同 /model）
      /models status          显示当前模型与鉴权状态
      /models add <名称> --base-url <URL> --model <模型ID> --api-key <Key> [--set-active]
                              添加或更新模型
      /models remove <名称>   删除模型
    示例：/models add deepseek --base-url https://api.deepseek.com/v1 --model deepseek-chat --api-key sk-xxx --set-active
  /version
    说明：显示 CLI 版本信息
    参数：无
    别名：/v
  /quit
    说明：退出程序（连按两次 Ctrl+C 也可退出）
    参数：无
    别名：/exit、/q
  /login
    说明：打开浏览器完成手机号验证登录，Token 写入配置目录的 .env（ZUMIRA_MCP_ORDER_TOKEN）
    参数：无
    别名：无
  /logout
    说明：删除本地 .env 中的 ZUMIRA_MCP_ORDER_TOKEN 并返回登录页
    参数：无
    别名：无
  /store <纬度> <经度>
    说明：直接查询附近门店（调用点单服务，不经过模型）
    参数：纬度 经度，例：/store 31.2304 121.4737
    别名：无
  /menu <deptId> [关键词]
    说明：直接查询门店饮品菜单（调用点单服务，不经过模型）
    参数：门店 deptId 与可选关键词（默认“推荐饮品”），例：/menu 1001 拿铁
    别名：无
  /pay
    说明：再次显示本次对话的支付二维码与支付链接（Esc 返回对话）
    参数：无
    别名：无
  不带 / 直接输入 help 或 ? 也会打开本帮助。

【聊天区】
  Enter 发送消息；Ctrl+C 按一次清空输入框，连按两次退出。
  滚动对话：PgUp / PgDn、↑ / ↓、Ctrl+U / Ctrl+D。

【指令提示】
  输入 / 后，输入框下方列出匹配的指令及其说明与别名；↑↓ 切换选中项，Tab 填入选中的指令，Shift+Tab 回到上一条；候选多于一条时 ↑↓ 用于选择而不是滚动对话；输入 /model 时改为列出模型名称，按键相同。

【终端子命令】在 shell 中执行
  zumira [--config <路径>]                      启动聊天界面（默认配置 ~/.zumira/config.json）
  zumira -p "<prompt>"                          单次提问并输出回答，例：zumira -p "附近有哪些门店" 或 zumira -p "/models list"
  zumira help                                   显示本帮助
  zumira model [名称]                           列出或切换模型
  zumira store <纬度> <经度> [门店名]           查询附近门店
  zumira menu <deptId> [关键词]                 查询门店饮品菜单
  zumira product <deptId> [关键词]              查询门店商品
  zumira order preview                          预览订单
  zumira order create                           创建订单
  zumira order detail                           查询订单详情
  zumira order cancel                           取消订单
  zumira config                                 显示配置文件路径
  zumira config init                            生成配置模板（不覆盖已有文件）
  zumira models list|status|set|add|remove|auth 管理模型配置，例：zumira models add deepseek --base-url https://api.deepseek.com/v1 --model deepseek-chat --api-key-env DEEPSEEK_API_KEY、zumira models auth paste-key deepseek
  zumira login                                  浏览器登录并写入岚栖 MCP Token
  zumira logout                                 清除本地岚栖 MCP Token
  zumira skills list                            列出已加载的 Skill
  zumira mcp list                               列出各 MCP 服务端的工具
  zumira version [--check]                      打印版本信息，--check 查询最新版本
)";

}  // namespace

std::string SlashHelpText() { return base::Trim(kHelpText); }

}  // namespace zumira::slash
