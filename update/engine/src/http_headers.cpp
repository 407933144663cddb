/*
 * Parses HTTP response heads line by line, together with the numeric values of the length and
 * range fields. Lines go to addLine in arrival order: a status line starts a new head, field lines
 * fill it and an empty line completes it. A rejected line leaves the head invalid until the next
 * status line, so the answer after a redirect starts afresh.
 */
#include "update_engine/http_headers.h"

#include <strings.h>

namespace velmora::update {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

std::optional<uint64_t> parseDigits(std::string_view s) {
  // UINT64_MAX has 20 digits, so longer text is refused even if it only has leading zeros.
  if (s.empty() || s.size() > 20) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = uint64_t(c - '0');
    // Tested before multiplying, since unsigned overflow would wrap silently: after
    // 1844674407370955161 a final 5 still fits, a 6 does not.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::optional<uint64_t> ParseContentLength(std::string_view value) { return parseDigits(trim(value)); }

// "bytes 0-499/1234" gives 0, 499 and 1234. The last position is inclusive, so it must stay below
// the total. An unknown range or total written as "*" yields nullopt.
std::optional<ContentRange> ParseContentRange(std::string_view value) {
  value = trim(value);
  if (value.size() < 6 || !equalsNoCase(value.substr(0, 5), "bytes") || (value[5] != ' ' && value[5] != '\t'))
    return std::nullopt;
  value = trim(value.substr(6));
  size_t dash = value.find('-');
  size_t slash = value.find('/');
  if (dash == std::string_view::npos || slash == std::string_view::npos || dash > slash) return std::nullopt;
  auto first = parseDigits(value.substr(0, dash));
  auto last = parseDigits(value.substr(dash + 1, slash - dash - 1));
  auto total = parseDigits(value.substr(slash + 1));
  if (!first || !last || !total || *first > *last || *last >= *total) return std::nullopt;
  return ContentRange{*first, *last, *total};
}

bool ResponseHead::addLine(std::string_view line) {
  std::string_view body = line;
  while (!body.empty() && (body.back() == '\r' || body.back() == '\n')) body.remove_suffix(1);
  if (body.size() >= 5 && body.substr(0, 5) == "HTTP/") {
    // Status line: "HTTP/x[.y] NNN reason".
    *this = ResponseHead{};
    size_t sp = body.find(' ');
    // Three characters must follow the space, which keeps the substr and the index below in
    // bounds.
    if (sp == std::string_view::npos || body.size() < sp + 4) return valid_ = false;
    auto code = parseDigits(body.substr(sp + 1, 3));
    if (!code || *code < 100 || *code > 599 || (body.size() > sp + 4 && body[sp + 4] != ' '))
      return valid_ = false;
    status_ = int(*code);
    return true;
  }
  if (!valid_ || status_ == 0) return valid_ = false;
  if (body.empty()) {
    complete_ = true;
    return true;
  }
  if (complete_) return true;  // trailers are not looked at
  size_t colon = body.find(':');
  // A folded continuation line also ends up rejected, either here or by the check for blanks in
  // the name.
  if (colon == 0 || colon == std::string_view::npos) return valid_ = false;
  std::string_view name = body.substr(0, colon);
  for (char c : name)
    if (c <= ' ' || c == 0x7f) return valid_ = false;
  fields_.emplace_back(std::string(name), std::string(trim(body.substr(colon + 1))));
  return true;
}

// Searches from the back, so the last of several fields with the same name wins.
std::optional<std::string> ResponseHead::field(std::string_view name) const {
  for (auto it = fields_.rbegin(); it != fields_.rend(); ++it)
    if (equalsNoCase(it->first, name)) return it->second;
  return std::nullopt;
}

}  // namespace velmora::update
