#include <cstdio>
#include <optional>
#include <vector>

#include "modkit/lang_text.h"

namespace modkit {

namespace {

// One printf conversion: flags, width and precision as written, and its
// conversion letter. Length modifiers are dropped; the value's own type
// decides the one we format with.
struct Conversion {
  std::string flags;
  std::string width;
  std::optional<std::string> precision;
  char letter = 0;
  size_t length = 0;  // characters the conversion takes in its text
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads the conversion starting at text[pos] (a '%'). A '*' width or
// precision, or an unknown letter, is no conversion: the '%' is then text.
std::optional<Conversion> parseConversion(std::string_view text, size_t pos) {
  Conversion c;
  size_t i = pos + 1;
  while (i < text.size() && std::string_view("-+ #0").find(text[i]) != std::string_view::npos) c.flags += text[i++];
  while (i < text.size() && isDigit(text[i])) c.width += text[i++];
  if (i < text.size() && text[i] == '.') {
    ++i;
    c.precision.emplace();
    while (i < text.size() && isDigit(text[i])) *c.precision += text[i++];
  }
  while (i < text.size() && std::string_view("hlLqjzt").find(text[i]) != std::string_view::npos) ++i;
  if (i >= text.size()) return std::nullopt;
  char letter = text[i];
  if (std::string_view("diuxXocsSfFeEgGaA").find(letter) == std::string_view::npos) return std::nullopt;
  c.letter = letter == 'i' ? 'd' : letter == 'S' ? 's' : letter;
  c.length = i + 1 - pos;
  return c;
}

// The default's conversions in order; "%%" is not one.
std::vector<Conversion> conversionsOf(std::string_view format) {
  std::vector<Conversion> out;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != '%') continue;
    if (i + 1 < format.size() && format[i + 1] == '%') {
      ++i;
      continue;
    }
    if (auto c = parseConversion(format, i)) {
      out.push_back(*c);
      i += c->length - 1;
    }
  }
  return out;
}

// Widths and precisions come from our own compiled-in defaults; the cap only
// keeps a slip in one of them from asking for a huge buffer.
int capped(const std::string& digits) {
  if (digits.empty()) return 0;
  if (digits.size() > 3) return 999;
  return std::stoi(digits);
}

std::string spec(const Conversion& c, const char* length, char letter) {
  std::string s = "%" + c.flags;
  if (!c.width.empty()) s += std::to_string(capped(c.width));
  if (c.precision) s += "." + std::to_string(capped(*c.precision));
  s += length;
  s += letter;
  return s;
}

template <typename T>
std::string printfOne(const std::string& fmt, T value) {
  int n = std::snprintf(nullptr, 0, fmt.c_str(), value);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), fmt.c_str(), value);
  out.resize(static_cast<size_t>(n));
  return out;
}

std::string formatValue(const Conversion& c, const LangArg& arg) {
  const auto& v = arg.value();
  switch (c.letter) {
    case 'd':
      if (auto* i = std::get_if<long long>(&v)) return printfOne(spec(c, "ll", 'd'), *i);
      if (auto* u = std::get_if<unsigned long long>(&v)) return printfOne(spec(c, "ll", 'u'), *u);
      if (auto* d = std::get_if<double>(&v)) return printfOne(spec(c, "ll", 'd'), static_cast<long long>(*d));
      return printfOne(spec(c, "", 's'), std::get<std::string>(v).c_str());
    case 'u': case 'x': case 'X': case 'o':
      if (auto* i = std::get_if<long long>(&v)) return printfOne(spec(c, "ll", c.letter), static_cast<unsigned long long>(*i));
      if (auto* u = std::get_if<unsigned long long>(&v)) return printfOne(spec(c, "ll", c.letter), *u);
      if (auto* d = std::get_if<double>(&v)) return printfOne(spec(c, "ll", c.letter), static_cast<unsigned long long>(*d));
      return printfOne(spec(c, "", 's'), std::get<std::string>(v).c_str());
    case 'c': {
      long long code = 0;
      if (auto* i = std::get_if<long long>(&v)) code = *i;
      else if (auto* u = std::get_if<unsigned long long>(&v)) code = static_cast<long long>(*u);
      else if (auto* s = std::get_if<std::string>(&v)) return s->empty() ? std::string() : s->substr(0, 1);
      // A character code outside ASCII would make half a UTF-8 sequence.
      return code > 0 && code < 0x80 ? std::string(1, static_cast<char>(code)) : std::string();
    }
    case 's':
      if (auto* s = std::get_if<std::string>(&v)) return printfOne(spec(c, "", 's'), s->c_str());
      if (auto* i = std::get_if<long long>(&v)) return std::to_string(*i);
      if (auto* u = std::get_if<unsigned long long>(&v)) return std::to_string(*u);
      return printfOne("%g", std::get<double>(v));
    default: {  // f F e E g G a A
      double d = 0;
      if (auto* x = std::get_if<double>(&v)) d = *x;
      else if (auto* i = std::get_if<long long>(&v)) d = static_cast<double>(*i);
      else if (auto* u = std::get_if<unsigned long long>(&v)) d = static_cast<double>(*u);
      else return printfOne(spec(c, "", 's'), std::get<std::string>(v).c_str());
      return printfOne(spec(c, "", c.letter), d);
    }
  }
}

}  // namespace

std::string FormatLangTextArgs(std::string_view text, std::string_view defaultText, std::span<const LangArg> args) {
  const std::vector<Conversion> expected = conversionsOf(defaultText);
  std::string out;
  out.reserve(text.size() + 16);
  size_t next = 0;  // the default's next conversion to fill
  for (size_t i = 0; i < text.size(); ++i) {
    char ch = text[i];
    if (ch != '%') {
      out += ch;
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    auto c = parseConversion(text, i);
    if (!c || next >= expected.size() || c->letter != expected[next].letter) {
      out += '%';
      continue;
    }
    if (next < args.size()) out += formatValue(expected[next], args[next]);
    ++next;
    i += c->length - 1;
  }
  return out;
}

}  // namespace modkit
