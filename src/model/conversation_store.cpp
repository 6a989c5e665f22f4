/*
 * Keeps each conversation as a JSON file named after its id, and reads such files back with every
 * field checked. SaveConversation checks the id, encodes, writes, then lists the folder again to
 * prune the oldest entries. ListConversations goes from file names through ReadConversation to
 * DecodeConversation, and turns each failure into a line of problems instead of stopping. Encoder
 * and decoder share ValidShop and ValidProduct, so the guard entries written are ones the decoder
 * accepts. The only state is the folder itself.
 */
#include "model/conversation_store.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>

#include <nlohmann/json.hpp>

#include "base/format.h"
#include "base/sanitize.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/regular_file.h"

namespace zumira::model {
namespace {

constexpr size_t kMaxOrderIDBytes = 64;

// The id becomes a file name, so '/' and '.' are kept out and a joined path stays directly inside
// the folder. An id from NewConversationID has 8+1+6+1+6 = 22 characters, well within the 40
// allowed.
bool ValidID(std::string_view id) {
  if (id.empty() || id.size() > 40) return false;
  return std::all_of(id.begin(), id.end(),
                     [](char ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || ch == '-'; });
}

bool NoControls(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char ch) {
    // Plain char may be signed: a UTF-8 byte such as 0xE5 would then be negative, count as below
    // 0x20, and every Chinese name would be refused.
    auto u = static_cast<unsigned char>(ch);
    return u < 0x20 || u == 0x7f;
  });
}

// Order ids and variant codes.
bool ValidOrderID(std::string_view id) { return !id.empty() && id.size() <= kMaxOrderIDBytes && NoControls(id); }

// Unlike an order id, a name may be empty.
bool ValidName(std::string_view name) { return name.size() <= kMaxSavedNameBytes && NoControls(name); }

// The map key and the record's own id must agree. The encoder passes the key; the decoder passes
// the record's id, so there the nonzero test and the name are what count.
bool ValidShop(int64_t id, const shopRecord& s) { return id != 0 && s.deptID == id && ValidName(s.deptName); }

bool ValidProduct(int64_t dept, int64_t id, const productRecord& p) {
  return dept != 0 && id != 0 && p.productID == id && ValidName(p.productName) && ValidOrderID(p.skuCode);
}

// The guard's knowledge as saved: its stores and its products (each with its store's id), the
// entries the decoder would refuse left out, and at most the limits of each.
base::Json EncodeGuard(const guardKnowledge& g) {
  base::Json shops = base::Json::array();
  for (const auto& [id, s] : g.shops) {
    // The limit counts accepted entries, not visited ones, so refused stores use up no room.
    if (shops.size() == kMaxSavedShops) break;
    if (ValidShop(id, s)) shops.push_back(base::Json{{"deptId", id}, {"deptName", s.deptName}});
  }
  base::Json products = base::Json::array();
  for (const auto& [dept, table] : g.productsByDept) {
    for (const auto& [id, p] : table) {
      // This leaves the inner loop alone; the remaining departments are still visited, but each
      // stops at its first product because the array stays full.
      if (products.size() == kMaxSavedProducts) break;
      if (!ValidProduct(dept, id, p)) continue;
      products.push_back(
          base::Json{{"deptId", dept}, {"productId", id}, {"productName", p.productName}, {"skuCode", p.skuCode}});
    }
  }
  return base::Json{{"shops", std::move(shops)}, {"products", std::move(products)}};
}

// One list of the saved guard: an array of at most `limit` records, each decoded by `add`.
template <class Add>
base::Status DecodeGuardList(const base::JsonRecord& guard, const char* key, size_t limit, Add add) {
  const base::Json* arr = guard.Find(key);
  // An absent list is accepted and leaves that part of the guard empty.
  if (!arr) return base::Ok();
  std::string where = std::string("guard.") + key;
  if (!arr->is_array()) return base::Fail(where + ": not an array");
  // One entry over the limit refuses the whole conversation rather than cutting the list;
  // EncodeGuard stops at the same limits, so its own output passes.
  if (arr->size() > limit) return base::Fail(where + ": too many entries");
  for (const auto& item : *arr) {
    auto rec = base::JsonRecord::Of(item, where);
    if (!rec) return base::Fail(rec.error());
    if (auto st = add(*rec); !st) return st;
  }
  return base::Ok();
}

// Builds the guard from its two lists, which are independent: a product may name a store that is
// not in the store list. One bad record fails the whole guard, and with it the conversation.
base::Result<guardKnowledge> DecodeGuard(const base::Json& value) {
  auto rec = base::JsonRecord::Of(value, "guard");
  if (!rec) return base::Fail(rec.error());
  guardKnowledge g;
  auto shops = DecodeGuardList(*rec, "shops", kMaxSavedShops, [&](const base::JsonRecord& r) -> base::Status {
    shopRecord s;
    if (auto st = r.Int("deptId", s.deptID); !st) return st;
    if (auto st = r.String("deptName", s.deptName); !st) return st;
    if (!ValidShop(s.deptID, s)) return base::Fail("guard.shops: bad store");
    // A repeated deptId overwrites the earlier entry, so the last one stays.
    g.shops[s.deptID] = std::move(s);
    return base::Ok();
  });
  if (!shops) return base::Fail(shops.error());
  auto products = DecodeGuardList(*rec, "products", kMaxSavedProducts, [&](const base::JsonRecord& r) -> base::Status {
    int64_t dept = 0;
    productRecord p;
    if (auto st = r.Int("deptId", dept); !st) return st;
    if (auto st = r.Int("productId", p.productID); !st) return st;
    if (auto st = r.String("productName", p.productName); !st) return st;
    if (auto st = r.String("skuCode", p.skuCode); !st) return st;
    if (!ValidProduct(dept, p.productID, p)) return base::Fail("guard.products: bad product");
    g.productsByDept[dept][p.productID] = std::move(p);
    return base::Ok();
  });
  if (!products) return base::Fail(products.error());
  return g;
}

base::Result<std::vector<Msg>> DecodeMessages(const base::Json& arr) {
  if (!arr.is_array()) return base::Fail("messages: not an array");
  std::vector<Msg> out;
  for (const auto& item : arr) {
    auto m = MsgFromJson(item);
    if (!m) return base::Fail(m.error());
    // A saved file may not bring in other roles, such as a system message. The role text comes
    // from the file, so its control characters are removed before it goes into the error.
    if (m->Role != "user" && m->Role != "assistant")
      return base::Fail("messages: role \"" + base::StripControls(m->Role) + "\" not allowed");
    out.push_back(std::move(*m));
  }
  return out;
}

base::Result<std::vector<orderEntry>> DecodeOrders(const base::Json& arr) {
  if (!arr.is_array()) return base::Fail("orders: not an array");
  std::vector<orderEntry> out;
  for (const auto& item : arr) {
    auto rec = base::JsonRecord::Of(item, "orders");
    if (!rec) return base::Fail(rec.error());
    orderEntry e;
    if (auto st = rec->String("id", e.id); !st) return base::Fail(st.error());
    if (auto st = rec->Bool("cancelled", e.cancelled); !st) return base::Fail(st.error());
    // One bad id fails the whole list; duplicates are kept, in file order.
    if (!ValidOrderID(e.id)) return base::Fail("orders: bad order id");
    out.push_back(std::move(e));
  }
  return out;
}

// A file the store may read: a regular file (no link) of this user.
base::Status CheckOwnFile(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, so a symbolic link fails the regular-file test below even when
  // its target is a regular file.
  if (::lstat(path.c_str(), &st) != 0) return base::Fail(platform::OsError("lstat", path, errno));
  if (!S_ISREG(st.st_mode)) return base::Fail("not a regular file");
  if (st.st_uid != ::geteuid()) return base::Fail("owned by another user");
  return base::Ok();
}

base::Result<Conversation> ReadConversation(const std::string& path) {
  if (auto st = CheckOwnFile(path); !st) return base::Fail(st.error());
  // The byte limit is the one SaveConversation holds its own text to, so raising or lowering it
  // changes both sides together.
  auto text = platform::ReadRegularFile(path, kMaxConversationBytes);
  if (!text) return base::Fail(text.error());
  return DecodeConversation(*text);
}

// Names of the folder that look like saved conversations ("<id>.json").
std::vector<std::string> ConversationFileNames(const std::string& dir) {
  std::vector<std::string> names;
  // The unique_ptr closes the folder on every return and does not call closedir for a null
  // pointer. Any failure to open, not just a missing folder, gives an empty list.
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return names;
  while (const dirent* ent = ::readdir(d.get())) {
    std::string_view name = ent->d_name;
    if (!name.ends_with(".json")) continue;
    // A file called just ".json" leaves an empty id, which ValidID refuses. The view points into
    // readdir's buffer, so the name is copied into the vector before the next call.
    if (!ValidID(name.substr(0, name.size() - 5))) continue;
    names.emplace_back(name);
  }
  return names;
}

// Orders by last save, newest first. Equal times fall back to the larger id, so the order, and
// with it what gets pruned, does not depend on how the folder is read.
bool Newer(const Conversation& a, const Conversation& b) {
  if (a.updated != b.updated) return a.updated > b.updated;
  return a.id > b.id;
}

}  // namespace

std::string ConversationsDir(const std::string& config_dir) { return platform::Join(config_dir, "conversations"); }

std::string NewConversationID() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  std::random_device rd;
  char id[48];
  // The mask keeps 24 bits, which is at most six hex digits. Lower-case %x matters, since ValidID
  // refuses 'A' to 'F'.
  std::snprintf(id, sizeof id, "%s-%06x", stamp, static_cast<unsigned>(rd() & 0xffffffu));
  return id;
}

// Messages and orders are written as they are, while the guard is filtered. The caller must
// therefore hold only roles and order ids that DecodeConversation accepts, or the file will be
// skipped when listed.
std::string EncodeConversation(const Conversation& c) {
  base::Json j = base::Json::object();
  j["version"] = kConversationVersion;
  j["id"] = c.id;
  j["updated"] = c.updated;
  base::Json msgs = base::Json::array();
  for (const auto& m : c.history) msgs.push_back(MsgToJson(m));
  j["messages"] = std::move(msgs);
  base::Json orders = base::Json::array();
  for (const auto& o : c.orders) orders.push_back(base::Json{{"id", o.id}, {"cancelled", o.cancelled}});
  j["orders"] = std::move(orders);
  j["guard"] = EncodeGuard(c.guard);
  return base::DumpJson(j, 1);
}

base::Result<Conversation> DecodeConversation(std::string_view text) {
  auto j = base::ParseJson(text);
  if (!j) return base::Fail(j.error());
  auto rec = base::JsonRecord::Of(*j, "conversation");
  if (!rec) return base::Fail(rec.error());
  if (!j->is_object()) return base::Fail("not an object");
  int64_t version = 0;
  if (auto st = rec->Int("version", version); !st) return base::Fail(st.error());
  // Checked ahead of the other fields, so a file of another version is reported as such and not as
  // having some bad field.
  if (version != kConversationVersion)
    return base::Fail(base::Format("version %lld not supported", static_cast<long long>(version)));
  Conversation c;
  if (auto st = rec->String("id", c.id); !st) return base::Fail(st.error());
  if (!ValidID(c.id)) return base::Fail("bad id");
  if (auto st = rec->Int("updated", c.updated); !st) return base::Fail(st.error());
  // Messages are required, though the array may be empty; orders and guard may be absent and then
  // stay empty.
  const base::Json* msgs = rec->Find("messages");
  if (!msgs) return base::Fail("no messages");
  auto history = DecodeMessages(*msgs);
  if (!history) return base::Fail(history.error());
  c.history = std::move(*history);
  if (const base::Json* orders = rec->Find("orders")) {
    auto entries = DecodeOrders(*orders);
    if (!entries) return base::Fail(entries.error());
    c.orders = std::move(*entries);
  }
  if (const base::Json* guard = rec->Find("guard")) {
    auto known = DecodeGuard(*guard);
    if (!known) return base::Fail(known.error());
    c.guard = std::move(*known);
  }
  return c;
}

base::Status SaveConversation(const std::string& dir, const Conversation& c) {
  // Tested before anything touches the disk, because the id is about to become part of a path.
  if (!ValidID(c.id)) return base::Fail("conversation id \"" + base::StripControls(c.id) + "\" is not valid");
  if (auto st = platform::MkdirAll(dir, 0700); !st) return st;
  std::string text = EncodeConversation(c);
  // Checked before writing, so a conversation that has grown too large leaves its previous file as
  // it was.
  if (text.size() > kMaxConversationBytes) return base::Fail("conversation too large to save");
  if (auto st = platform::WritePrivateFile(platform::Join(dir, c.id + ".json"), text); !st) return st;
  // The list is newest first, so everything from index kMaxConversations on is the oldest: with 52
  // readable files, indexes 50 and 51 go. Skipped files are neither counted nor removed. The rank
  // comes from c.updated, which the caller must set before saving. A failed removal does not fail
  // the save.
  ConversationList all = ListConversations(dir);
  for (size_t i = kMaxConversations; i < all.items.size(); ++i) {
    (void)platform::RemoveFile(platform::Join(dir, all.items[i].id + ".json"));
  }
  return base::Ok();
}

ConversationList ListConversations(const std::string& dir) {
  ConversationList out;
  for (const std::string& name : ConversationFileNames(dir)) {
    auto c = ReadConversation(platform::Join(dir, name));
    if (!c) {
      out.problems.push_back("跳过对话文件 " + name + ": " + base::StripControls(c.error().message()));
      continue;
    }
    // Pruning rebuilds the path from the id, so an id that differs from its file name would make
    // it remove some other conversation's file.
    if (c->id + ".json" != name) {
      out.problems.push_back("跳过对话文件 " + name + ": id does not match the file name");
      continue;
    }
    out.items.push_back(std::move(*c));
  }
  // readdir gives no particular order, so both lists are sorted to make the result repeatable.
  std::sort(out.items.begin(), out.items.end(), Newer);
  std::sort(out.problems.begin(), out.problems.end());
  return out;
}

std::string FirstPrompt(const Conversation& c, size_t max_chars) {
  for (const auto& m : c.history) {
    if (m.Role != "user") continue;
    std::string spaced = m.Content;
    // Line breaks and tabs become spaces first; removed as controls, they would run the words on
    // either side together.
    std::replace_if(
        spaced.begin(), spaced.end(), [](char ch) { return ch == '\n' || ch == '\r' || ch == '\t'; }, ' ');
    std::string flat = base::StripControls(spaced);
    size_t chars = 0, i = 0;
    for (; i < flat.size(); ++i) {
      // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so a cut falls
      // at the start of a character. For "你好吗" with max_chars 2, the third character starts at
      // byte 6 when chars is 2, and the result is the first six bytes and "…". A text of exactly
      // two characters comes back whole.
      if ((static_cast<unsigned char>(flat[i]) & 0xC0) == 0x80) continue;
      if (chars++ == max_chars) return flat.substr(0, i) + "…";
    }
    return flat;
  }
  return "";
}

std::string ConversationLabel(const Conversation& c, size_t max_chars) {
  std::time_t t = static_cast<std::time_t>(c.updated);
  std::tm tm{};
  ::localtime_r(&t, &tm);
  char when[32];
  std::strftime(when, sizeof when, "%m-%d %H:%M", &tm);
  // Without a user message the prompt is empty and the line keeps just the time and its two
  // spaces.
  std::string line = std::string(when) + "  " + FirstPrompt(c, max_chars);
  if (!c.orders.empty()) line += base::Format("  （订单 %d 个）", c.orders.size());
  return line;
}

}  // namespace zumira::model
