#pragma once
// INI files with the semantics the suite's settings and language files were
// written for (the private-profile rules):
// - section and key names compare without regard to ASCII case; the first
//   section and the first key of a name win;
// - names and values are read with surrounding blanks removed, and one pair
//   of matching quotes ('...' or "...") around a value is dropped;
// - lines starting with ';' or '#' are comments; a line without '=' inside a
//   section is kept but holds no key;
// - a missing file, section or key gives the default;
// - writing creates the file and the section, replaces the value in place and
//   keeps every other line (comments included) byte for byte;
// - new lines end in CRLF (or LF when every line of the file ends in LF);
// - files are UTF-8 on disk; UTF-16LE with a byte-order mark, and a UTF-8
//   byte-order mark, are accepted on read; a file that is not valid UTF-8 is
//   read in the ANSI code page, as such files were written.
// Writes go through a temporary file and a rename, so a crash never leaves a
// half-written file. An IniFile is a plain value (guard it to share it between
// threads); the ini:: functions may be called from any thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora {

class IniFile {
public:
  // Largest file we read (settings and language files are far smaller).
  static constexpr uint64_t kMaxFileBytes = 64ull * 1024 * 1024;

  IniFile() = default;

  // Parses file content (any of the encodings above).
  static IniFile parse(std::string_view bytes);
  // Loads a file. A missing file gives an empty IniFile; a file that cannot be
  // read (permissions, not a regular file, larger than kMaxFileBytes) gives
  // nullopt and, when asked, the reason.
  static std::optional<IniFile> load(const std::filesystem::path& path, std::string* error = nullptr);
  // The file content as it is written: UTF-8, untouched lines as they were.
  std::string serialize() const;
  // Writes atomically.
  bool save(const std::filesystem::path& path, std::string* error = nullptr) const;

  // The value, or nullopt when the section or key is missing.
  std::optional<std::string> get(std::string_view section, std::string_view key) const;
  std::string getString(std::string_view section, std::string_view key, std::string_view defaultValue) const;
  // Decimal with an optional sign, read up to the first non-digit; a value
  // without digits is 0; a missing key or empty value gives the default.
  // Overflow wraps at 32 bits.
  int32_t getInt(std::string_view section, std::string_view key, int32_t defaultValue) const;

  // Writes key=value into the section, creating the section at the end of the
  // file when it is missing. Fails (and changes nothing) for names or values
  // that the file could not hold: see validSectionName/validKeyName/validValue.
  bool set(std::string_view section, std::string_view key, std::string_view value);
  // Adds an empty section at the end unless one of that name exists; true
  // when it was added.
  bool addSection(std::string_view section);
  // Both return whether something was removed. Removing a section removes
  // every section of that name, with all its lines.
  bool removeKey(std::string_view section, std::string_view key);
  bool removeSection(std::string_view section);

  bool hasSection(std::string_view section) const;
  // Section names as spelled in the file, in file order, each name once.
  std::vector<std::string> sections() const;
  // Key names of the section as spelled in the file, in file order, each once.
  std::vector<std::string> keys(std::string_view section) const;
  // Every entry (name as spelled, value as get() gives it) of the first
  // section of that name, in file order, in one pass; of equal names the
  // first is the one get() answers.
  std::vector<std::pair<std::string, std::string>> entries(std::string_view section) const;

  // A section name may not hold CR, LF or NUL and may not be empty after
  // trimming blanks; a key name may not hold those, '=' or start with '[',
  // ';' or '#'; a value may not hold CR, LF or NUL. Such text would change
  // the structure of the file (a value with a line break could add keys).
  static bool validSectionName(std::string_view name);
  static bool validKeyName(std::string_view name);
  static bool validValue(std::string_view value);

private:
  enum class Kind { Other, Section, Entry };
  struct Line {
    std::string text;  // without its line end
    std::string eol;   // "\r\n", "\n", "\r" or "" for the last line
    Kind kind = Kind::Other;
    std::string name;   // trimmed section or key name
    std::string value;  // trimmed value (entries only), quotes still on
  };
  static Line classify(std::string text, std::string eol);
  // Index of the first section line of that name, or npos.
  size_t findSection(std::string_view section) const;
  // End (exclusive) of the section that starts at line index s.
  size_t sectionEnd(size_t s) const;
  size_t findKey(size_t sectionLine, std::string_view key) const;
  std::string newLineEnd() const;

  std::string bom_;  // a UTF-8 byte-order mark read from the file is kept
  std::vector<Line> lines_;
};

// The stateless functions, as the suite calls them: every call reads (and a
// write rewrites) the file. Reads keep a small cache that is checked against
// the file's identity, size and time stamp.
namespace ini {

std::string getString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                      std::string_view defaultValue);
// As above, cut for a caller's buffer of bufferUnits UTF-16 units: at most
// bufferUnits-1 units (a surrogate pair is never split).
std::string getString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                      std::string_view defaultValue, size_t bufferUnits);
int32_t getInt(const std::filesystem::path& path, std::string_view section, std::string_view key,
               int32_t defaultValue);
// Each returns false when the file could not be read or written, or the
// names or value are not valid (see IniFile); a failed write leaves the file
// as it was.
bool writeString(const std::filesystem::path& path, std::string_view section, std::string_view key,
                 std::string_view value);
// Several keys in one read and at most one write (none when every value is
// already there), for callers that save a group of settings together: each
// writeString is a full atomic rewrite. Nothing is written when any name or
// value is not valid.
struct Entry {
  std::string_view section, key, value;
};
bool writeStrings(const std::filesystem::path& path, std::span<const Entry> entries);
bool deleteKey(const std::filesystem::path& path, std::string_view section, std::string_view key);
bool deleteSection(const std::filesystem::path& path, std::string_view section);
std::vector<std::string> sections(const std::filesystem::path& path);
std::vector<std::string> keys(const std::filesystem::path& path, std::string_view section);

// Trailing blanks of a default are dropped before it is returned, as the
// private-profile functions do.
std::string trimDefault(std::string_view defaultValue);

}  // namespace ini

}  // namespace velmora
