#pragma once
// Parsing of the response head fields the downloader relies on. Every value
// comes from the server, so each parser takes the text as it came and
// answers nullopt for anything it cannot vouch for.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::update {

// Content-Length: decimal digits only, no sign, no overflow.
std::optional<uint64_t> ParseContentLength(std::string_view value);

struct ContentRange {
  uint64_t first = 0;
  uint64_t last = 0;
  uint64_t total = 0;
};
// Content-Range of a single satisfied range: "bytes first-last/total" with
// first <= last < total. "*" totals and unsatisfied ranges give nullopt.
std::optional<ContentRange> ParseContentRange(std::string_view value);

// The head of one response as libcurl hands it over, line by line. A new
// status line (a redirect, a 100 Continue) starts the head afresh.
class ResponseHead {
public:
  // False once the head is malformed; later lines are ignored.
  bool addLine(std::string_view line);
  bool valid() const { return valid_ && status_ != 0; }
  int status() const { return status_; }
  bool complete() const { return complete_; }
  // The last value of a field, names compared without regard to case.
  std::optional<std::string> field(std::string_view name) const;

private:
  bool valid_ = true;
  bool complete_ = false;
  int status_ = 0;
  std::vector<std::pair<std::string, std::string>> fields_;
};

}  // namespace velmora::update
