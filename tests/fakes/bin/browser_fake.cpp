// A stand-in web browser for the login tests, started as $BROWSER with the login address or with
// the file URL of a page that forwards to it:
//   browser_fake [--log FILE] <login address | file:///...page.html>
//
// A page is read like a browser would (its refresh address is the login address), and its mode
// and its directory's are recorded. It GETs the login address, follows the redirect to the login site and takes the
// site's answer as the page to run: {"steps":[...]}, each step one HTTP request as the page's script would send it:
//   {"name", "method", "url", "headers":{...} (a "Host" here replaces the address's), "body", "pad_to": N (spaces
//   appended up to N bytes),
//    "hold": true (send all but the body's last byte and go on), "finish": "<held step>",
//    "sleep_ms": N}
// Every reply is recorded, and the record is written as JSON to FILE at the end:
//   {"opened": <argument>, "url": <login address>, "page_mode", "dir_mode" (octal text, for a page),
//    "replies": [{"name", "status", "headers":{lower-case name: value},
//    "body", "error"}...]}
// Only http://127.0.0.1 addresses are contacted; every exchange ends within ten seconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>

using nlohmann::json;

namespace {

constexpr int kExchangeMillis = 10000;

struct Target {
  int port = 0;
  std::string path;  // with the query
};

bool ParseTarget(const std::string& url, Target& t) {
  const std::string prefix = "http://127.0.0.1:";
  if (url.rfind(prefix, 0) != 0) return false;
  size_t i = prefix.size();
  size_t digits = i;
  while (digits < url.size() && std::isdigit(static_cast<unsigned char>(url[digits]))) ++digits;
  if (digits == i) return false;
  t.port = std::atoi(url.substr(i, digits - i).c_str());
  t.path = digits < url.size() ? url.substr(digits) : "/";
  return t.path[0] == '/';
}

bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Reads the reply until the server closes the connection (every request says "Connection: close").
json ReadReply(int fd) {
  std::string raw;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExchangeMillis);
  char buf[65536];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return {{"status", -1}, {"error", "timed out"}};
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0) {
      if (raw.empty()) return {{"status", -1}, {"error", "connection reset"}};
      break;
    }
    if (n == 0) break;
    raw.append(buf, static_cast<size_t>(n));
  }
  size_t head_end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.1 ", 0) != 0 || head_end == std::string::npos) {
    return {{"status", -1}, {"error", "malformed reply"}};
  }
  json reply = {{"status", std::atoi(raw.substr(9, 3).c_str())}, {"headers", json::object()}};
  size_t line = raw.find("\r\n") + 2;
  while (line < head_end) {
    size_t end = raw.find("\r\n", line);
    std::string h = raw.substr(line, end - line);
    size_t colon = h.find(':');
    if (colon != std::string::npos) reply["headers"][Lower(Trim(h.substr(0, colon)))] = Trim(h.substr(colon + 1));
    line = end + 2;
  }
  reply["body"] = raw.substr(head_end + 4);
  return reply;
}

std::string ModeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "missing";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%o", st.st_mode & 07777);
  return buf;
}

std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The address a forwarding page refreshes to ("content=\"0;url=..."), with "&amp;" undone.
std::string RefreshTarget(const std::string& html) {
  size_t at = html.find(";url=");
  if (at == std::string::npos) return "";
  at += 5;
  std::string url = html.substr(at, html.find('"', at) - at);
  for (size_t amp; (amp = url.find("&amp;")) != std::string::npos;) url.replace(amp, 5, "&");
  return url;
}

struct Held {
  int fd = -1;
  std::string rest;
};

// Connects and sends the request; with hold, the body's last byte stays back.
int Start(const json& step, std::string* rest, std::string* error) {
  Target t;
  std::string url = step.value("url", "");
  if (!ParseTarget(url, t)) {
    *error = "not a loopback address: " + url;
    return -1;
  }
  std::string method = step.value("method", "GET");
  std::string body = step.value("body", "");
  size_t pad_to = step.value("pad_to", 0);
  if (body.size() < pad_to) body.append(pad_to - body.size(), ' ');
  // A step's own "Host" takes the place of the address's.
  bool own_host = step.contains("headers") && step["headers"].contains("Host");
  std::string req = method + " " + t.path + " HTTP/1.1\r\n" +
                    (own_host ? "" : "Host: 127.0.0.1:" + std::to_string(t.port) + "\r\n") + "Connection: close\r\n";
  if (step.contains("headers")) {
    for (auto& [k, v] : step["headers"].items()) req += k + ": " + v.get<std::string>() + "\r\n";
  }
  if (!body.empty() || method == "POST") req += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  req += "\r\n" + body;
  if (step.value("hold", false) && !body.empty()) {
    *rest = req.substr(req.size() - 1);
    req.pop_back();
  }

  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(t.port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    *error = "connection refused";
    return -1;
  }
  // A failed send is no failure yet: the server may have answered before taking the whole body.
  (void)SendAll(fd, req);
  return fd;
}

json Finish(int fd, const std::string& rest) {
  if (!rest.empty()) SendAll(fd, rest);
  json reply = ReadReply(fd);
  ::close(fd);
  return reply;
}

json Exchange(const json& step) {
  std::string rest, error;
  int fd = Start(step, &rest, &error);
  if (fd < 0) return {{"status", -1}, {"error", error}};
  return Finish(fd, rest);
}

}  // namespace

int main(int argc, char** argv) {
  const char* log = nullptr;
  if (argc == 4 && std::string(argv[1]) == "--log") {
    log = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: browser_fake [--log FILE] <login address | file URL>\n");
    return 2;
  }
  std::string opened = argv[1];
  json record = {{"opened", opened}, {"url", opened}, {"replies", json::array()}};
  if (opened.rfind("file://", 0) == 0) {
    std::string path = PercentDecode(opened.substr(7));
    std::ifstream in(path, std::ios::binary);
    std::stringstream html;
    html << in.rdbuf();
    record["url"] = RefreshTarget(html.str());
    record["page_mode"] = ModeOf(path);
    record["dir_mode"] = ModeOf(path.substr(0, path.rfind('/')));
  }
  const std::string address = record["url"];
  auto add = [&](const std::string& name, json reply) {
    reply["name"] = name;
    record["replies"].push_back(std::move(reply));
  };

  json entry = Exchange({{"method", "GET"}, {"url", address}});
  add("login-entry", entry);
  std::string location = entry.contains("headers") ? entry["headers"].value("location", "") : "";
  json site = Exchange({{"method", "GET"}, {"url", location}});
  add("site", site);

  json page = json::parse(site.value("body", ""), nullptr, false);
  std::map<std::string, Held> held;
  if (page.is_object() && page["steps"].is_array()) {
    for (const auto& step : page["steps"]) {
      if (step.contains("sleep_ms")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(step["sleep_ms"].get<int>()));
        continue;
      }
      if (step.contains("finish")) {
        std::string name = step["finish"];
        auto it = held.find(name);
        if (it != held.end()) add(name, Finish(it->second.fd, it->second.rest));
        held.erase(name);
        continue;
      }
      std::string name = step.value("name", "");
      if (step.value("hold", false)) {
        std::string rest, error;
        int fd = Start(step, &rest, &error);
        if (fd < 0) {
          add(name, {{"status", -1}, {"error", error}});
        } else {
          held[name] = {fd, rest};
        }
        continue;
      }
      add(name, Exchange(step));
    }
  }
  for (auto& [name, h] : held) add(name, Finish(h.fd, h.rest));

  if (log) {
    std::string tmp = std::string(log) + ".tmp";
    std::ofstream(tmp, std::ios::binary) << record.dump(-1, ' ', false, json::error_handler_t::replace);
    std::rename(tmp.c_str(), log);
  }
  return 0;
}
