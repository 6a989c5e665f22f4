// The head of an HTTP/1.x request (request line and header fields), read incrementally from the
// bytes of a connection under a cap on its size and on its number of header fields.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "net/header_fields.h"

namespace zumira::net::server {

struct headLimits {
  size_t max_bytes = 16 << 10;  // request line, header lines and line ends together
  size_t max_fields = 100;
};

struct httpRequest {
  std::string method;
  std::string target;  // as sent: path and query
  std::string path;    // the target's path, percent-decoded
  std::string version;
  HeaderFields headers;  // in order; values without surrounding blanks

  // The first value of the named field (any letter case); empty when absent.
  std::string Header(std::string_view name) const;
  bool Has(std::string_view name) const;
};

class headReader {
 public:
  enum class Step { kMore, kDone, kMalformed, kTooLarge };

  explicit headReader(headLimits limits = {}) : limits_(limits) {}

  // Takes the next bytes of the connection. Once the step is done, the request is complete and
  // rest() holds the bytes after the head; malformed and tooLarge are final as well.
  Step Feed(std::string_view bytes);

  Step step() const { return step_; }
  const httpRequest& request() const { return request_; }
  const std::string& rest() const { return rest_; }
  // Why the head was refused.
  const std::string& problem() const { return problem_; }

 private:
  Step Line(std::string_view line);
  Step Fail(Step s, std::string why);

  headLimits limits_;
  Step step_ = Step::kMore;
  std::string partial_;  // the current line so far
  size_t used_ = 0;      // bytes of complete lines
  bool have_request_line_ = false;
  httpRequest request_;
  std::string rest_;
  std::string problem_;
};

}  // namespace zumira::net::server
