#pragma once
// Language texts. Every text a window shows is looked up in a language file
// (an INI file) in a section named by the language prefix and a logical
// section; the English text compiled into the caller is the default. The
// host and every module read their files through these same functions.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace modkit {

// "english_" for 0, "schinese_" for 1; any other index reads as English.
std::string LanguagePrefix(int languageIndex);
// The composed section name, at most 39 characters.
std::string LanguageSection(int languageIndex, std::string_view section);

// Reads a text, cut to bufferSize-1 UTF-16 units as a caller's buffer of that
// size would hold it. A missing file, section or key gives the default.
std::string ReadLangString(const std::filesystem::path& langFile, int languageIndex, std::string_view section,
                           std::string_view key, std::string_view defaultText, size_t bufferSize);
// The same, answering whether the text (read or default) is not empty.
bool ReadLangString(const std::filesystem::path& langFile, int languageIndex, std::string_view section,
                    std::string_view key, std::string_view defaultText, size_t bufferSize, std::string& out);
bool WriteLangString(const std::filesystem::path& langFile, int languageIndex, std::string_view section,
                     std::string_view key, std::string_view value);

// One value for a text's conversions.
class LangArg {
public:
  LangArg(int v) : v_(static_cast<long long>(v)) {}
  LangArg(long v) : v_(static_cast<long long>(v)) {}
  LangArg(long long v) : v_(v) {}
  LangArg(unsigned v) : v_(static_cast<unsigned long long>(v)) {}
  LangArg(unsigned long v) : v_(static_cast<unsigned long long>(v)) {}
  LangArg(unsigned long long v) : v_(v) {}
  LangArg(double v) : v_(v) {}
  LangArg(const char* v) : v_(std::string(v ? v : "")) {}
  LangArg(std::string_view v) : v_(std::string(v)) {}
  LangArg(const std::string& v) : v_(v) {}

  using Value = std::variant<long long, unsigned long long, double, std::string>;
  const Value& value() const { return v_; }

private:
  Value v_;
};

// Fills a text read from a language file. The file is outside input, so its
// text is never used as a format: only the conversions of the compiled-in
// default are filled, in their order, each with the default's own flags and
// width; a conversion of the text counts only where it has the conversion
// letter the default has at that place. Every other "%" (an extra conversion,
// one of another kind, a stray sign) stays as it is written; "%%" is one "%".
// Values beyond the default's conversions are ignored; conversions of the
// default left without a value show nothing.
std::string FormatLangTextArgs(std::string_view text, std::string_view defaultText, std::span<const LangArg> args);

template <typename... Args>
std::string FormatLangText(std::string_view text, std::string_view defaultText, const Args&... args) {
  const LangArg list[] = {LangArg(args)..., LangArg(0)};
  return FormatLangTextArgs(text, defaultText, std::span<const LangArg>(list, sizeof...(Args)));
}

}  // namespace modkit
