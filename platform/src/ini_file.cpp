/*
 * Reads, queries and edits INI text while keeping each line's text and line end, so comments,
 * blanks and layout outlive a save. IniFile holds a flat list of classified lines; a section is
 * the stretch from its header to the next one, and lookups scan the list, ignoring case, with the
 * first match winning. The functions in namespace ini take a path on each call. Their reads go
 * through a small cache checked against the file's stat data; their writes load the file afresh,
 * edit that copy, save it atomically and drop the cache entry.
 */
#include "platform/ini_file.h"

#include "platform/atomic_file.h"
#include "platform/byte_io.h"
#include "platform/text.h"

#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <time.h>

namespace fs = std::filesystem;

namespace velmora {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Takes off one matching outer pair only. The size test keeps a value that is a single quote
// character from matching itself at both ends.
std::string unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
    return std::string(v.substr(1, v.size() - 2));
  return std::string(v);
}

// The explicit length 3 is needed because the literal would otherwise end at its own NUL.
bool hasLineBreakOrNul(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// Decodes the file bytes to UTF-8 text; a UTF-8 byte-order mark is returned
// separately so that it can be written back.
std::string decodeFile(std::string_view bytes, std::string& bom) {
  bom.clear();
  // For UTF-16 little-endian input bom stays empty, so such a file is written back as UTF-8
  // without a mark.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    ByteReader r(bytes.data(), bytes.size());
    r.skip(2);
    std::u16string wide;
    wide.reserve(r.remaining() / 2);
    uint16_t unit;
    while (r.u16le(unit)) wide.push_back(static_cast<char16_t>(unit));
    // an odd last byte cannot be a character and is dropped
    return utf16ToUtf8(wide);
  }
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bom = "\xEF\xBB\xBF";
    bytes.remove_prefix(3);
  }
  // Validity decides the encoding: plain ASCII passes as UTF-8, and only bytes that are not valid
  // UTF-8 go through the ANSI conversion.
  if (isValidUtf8(bytes)) return std::string(bytes);
  return fromAnsi(bytes);
}

// Skips leading blanks and control characters, takes at most one sign, then reads digits up to the
// first other character. " -12px" gives -12, and text without leading digits gives 0.
int32_t parseProfileInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Unsigned arithmetic lets large numbers wrap instead of overflowing a signed type: 4294967295
  // comes back as -1.
  uint32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = value * 10u + static_cast<uint32_t>(text[i] - '0');
  if (negative) value = 0u - value;
  return static_cast<int32_t>(value);
}

}  // namespace

// ---- IniFile ------------------------------------------------------------------

IniFile::Line IniFile::classify(std::string text, std::string eol) {
  // Sorts one line into header, entry or neither. The text is stored untrimmed for writing back,
  // while name and value are trimmed copies for lookups; a line that is neither keeps only its
  // text and is passed over by searches.
  Line line;
  line.text = std::move(text);
  line.eol = std::move(eol);
  std::string_view t = trim(line.text);
  if (t.empty() || t.front() == ';' || t.front() == '#') return line;
  if (t.front() == '[') {
    // The last ']' closes the header, so "[a[1]] note" is named "a[1]". A line that starts with
    // '[' but has no ']' is not tried as an entry, even if it holds '='.
    size_t close = t.rfind(']');
    if (close != std::string_view::npos && close > 0) {
      line.kind = Kind::Section;
      line.name = std::string(trim(t.substr(1, close - 1)));
    }
    return line;
  }
  // The first '=' splits the line: "a=b=c" has name "a" and value "b=c". Quotes stay in the stored
  // value and come off only when it is read.
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return line;
  line.kind = Kind::Entry;
  line.name = std::string(trim(t.substr(0, eq)));
  line.value = std::string(trim(t.substr(eq + 1)));
  return line;
}

IniFile IniFile::parse(std::string_view bytes) {
  IniFile f;
  std::string text = decodeFile(bytes, f.bom_);
  size_t start = 0;
  // Text that ends in a line break produces no extra empty line, so serialize gives back exactly
  // what was split here.
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      f.lines_.push_back(classify(text.substr(start), ""));
      break;
    }
    // CR LF counts as one line end, a lone CR or LF as one too. In "a\r\nb" the break is at 1 with
    // length 2, so the next line starts at 3.
    size_t eolLen = (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1;
    f.lines_.push_back(classify(text.substr(start, end - start), text.substr(end, eolLen)));
    start = end + eolLen;
  }
  return f;
}

std::optional<IniFile> IniFile::load(const fs::path& path, std::string* error) {
  FileReadResult r = readWholeFile(path, kMaxFileBytes);
  // A missing file is an empty document rather than an error, which lets the first write create
  // it.
  if (r.status == FileReadStatus::NotFound) return IniFile();
  if (r.status != FileReadStatus::Ok) {
    if (error) *error = r.error;
    return std::nullopt;
  }
  return parse(std::string_view(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size()));
}

std::string IniFile::serialize() const {
  std::string out = bom_;
  for (const Line& l : lines_) {
    out += l.text;
    out += l.eol;
  }
  return out;
}

bool IniFile::save(const fs::path& path, std::string* error) const {
  return writeFileAtomically(path, serialize(), error);
}

size_t IniFile::findSection(std::string_view section) const {
  std::string_view want = trim(section);
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Kind::Section && sameNameIgnoringCase(lines_[i].name, want)) return i;
  return std::string::npos;
}

// Returns the index one past the section's last line, which is the next header or the end of the
// list.
size_t IniFile::sectionEnd(size_t s) const {
  size_t i = s + 1;
  while (i < lines_.size() && lines_[i].kind != Kind::Section) ++i;
  return i;
}

// Needs a real header index. With npos, s + 1 would wrap to 0 and the search would run over the
// lines before the first header, so callers test the section first.
size_t IniFile::findKey(size_t s, std::string_view key) const {
  std::string_view want = trim(key);
  for (size_t i = s + 1, end = sectionEnd(s); i < end; ++i)
    if (lines_[i].kind == Kind::Entry && sameNameIgnoringCase(lines_[i].name, want)) return i;
  return std::string::npos;
}

// Picks "\n" only when each line that has an end uses it. One differing end, or no line ends at
// all, gives "\r\n".
std::string IniFile::newLineEnd() const {
  bool anyEol = false;
  for (const Line& l : lines_) {
    if (l.eol.empty()) continue;
    if (l.eol != "\n") return "\r\n";
    anyEol = true;
  }
  return anyEol ? "\n" : "\r\n";
}

// Looks only in the first section of that name; a key found solely in a later section with the
// same name is reported as absent.
std::optional<std::string> IniFile::get(std::string_view section, std::string_view key) const {
  size_t s = findSection(section);
  if (s == std::string::npos) return std::nullopt;
  size_t k = findKey(s, key);
  if (k == std::string::npos) return std::nullopt;
  return unquote(lines_[k].value);
}

std::string IniFile::getString(std::string_view section, std::string_view key, std::string_view defaultValue) const {
  if (auto v = get(section, key)) return *v;
  return ini::trimDefault(defaultValue);
}

int32_t IniFile::getInt(std::string_view section, std::string_view key, int32_t defaultValue) const {
  auto v = get(section, key);
  // An empty value counts as missing and gives the default, whereas a value such as "abc" is
  // parsed and gives 0.
  if (!v || v->empty()) return defaultValue;
  // the private-profile reader looks at no more than 29 characters
  return parseProfileInt(cutToUtf16Units(*v, 30));
}

bool IniFile::validSectionName(std::string_view name) {
  return !hasLineBreakOrNul(name) && !trim(name).empty();
}

// An '=' inside the name would move the split point, and a leading '[', ';' or '#' would make the
// written line read back as a header or a comment.
bool IniFile::validKeyName(std::string_view name) {
  std::string_view t = trim(name);
  return !hasLineBreakOrNul(name) && !t.empty() && t.find('=') == std::string_view::npos && t.front() != '[' &&
         t.front() != ';' && t.front() != '#';
}

bool IniFile::validValue(std::string_view value) { return !hasLineBreakOrNul(value); }

// Replaces the first matching entry, or adds one to the section, creating the section if needed.
// The checks come before the first change, so a refused call leaves the document as it was. True
// means accepted, not that the text differs.
bool IniFile::set(std::string_view section, std::string_view key, std::string_view value) {
  if (!validSectionName(section) || !validKeyName(key) || !validValue(value)) return false;
  const std::string eol = newLineEnd();
  size_t s = findSection(section);
  if (s == std::string::npos) {
    addSection(section);
    // addSection has just put the header last in the list, so a line appended here belongs to the
    // new section.
    lines_.push_back(classify(std::string(trim(key)) + "=" + std::string(value), eol));
    return true;
  }
  size_t k = findKey(s, key);
  if (k != std::string::npos) {
    std::string keep = lines_[k].name;  // the key keeps its spelling
    std::string lineEnd = lines_[k].eol;
    // The line is rebuilt as name=value, so indentation and spaces around '=' are lost, but its
    // own line end stays, even if that is empty.
    lines_[k] = classify(keep + "=" + std::string(value), lineEnd);
    return true;
  }
  // after the last non-blank line of the section, so blank lines that part it
  // from the next section stay where they are
  size_t at = s;
  for (size_t i = s + 1, end = sectionEnd(s); i < end; ++i)
    if (!trim(lines_[i].text).empty()) at = i;
  // A last line without an end must get one first, or "a=1" followed by "b=2" would be saved as
  // "a=1b=2".
  if (lines_[at].eol.empty()) lines_[at].eol = eol;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at + 1),
                classify(std::string(trim(key)) + "=" + std::string(value), eol));
  return true;
}

// Returns false for an existing section as well as for a bad name; in both cases nothing changes.
bool IniFile::addSection(std::string_view section) {
  if (!validSectionName(section) || findSection(section) != std::string::npos) return false;
  const std::string eol = newLineEnd();
  if (!lines_.empty() && lines_.back().eol.empty()) lines_.back().eol = eol;
  std::string header(1, '[');
  header.append(trim(section));
  header.push_back(']');
  lines_.push_back(classify(std::move(header), eol));
  return true;
}

bool IniFile::removeKey(std::string_view section, std::string_view key) {
  size_t s = findSection(section);
  if (s == std::string::npos) return false;
  bool removed = false;
  // Erasing shifts the later indexes, so the key is looked up again each time. This clears
  // duplicates within the first section of that name; later sections of the same name are not
  // touched.
  for (size_t k; (k = findKey(s, key)) != std::string::npos;) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(k));
    removed = true;
  }
  return removed;
}

bool IniFile::removeSection(std::string_view section) {
  bool removed = false;
  // Unlike removeKey, this goes on until no section of that name is left. Comments and blank lines
  // up to the next header go with it.
  for (size_t s; (s = findSection(section)) != std::string::npos;) {
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(s),
                 lines_.begin() + static_cast<std::ptrdiff_t>(sectionEnd(s)));
    removed = true;
  }
  return removed;
}

bool IniFile::hasSection(std::string_view section) const { return findSection(section) != std::string::npos; }

std::vector<std::string> IniFile::sections() const {
  std::vector<std::string> out;
  for (const Line& l : lines_) {
    if (l.kind != Kind::Section) continue;
    bool seen = false;
    // Names differing only in case are listed once, in the spelling and position of the first.
    for (const auto& n : out) seen = seen || sameNameIgnoringCase(n, l.name);
    if (!seen) out.push_back(l.name);
  }
  return out;
}

std::vector<std::string> IniFile::keys(std::string_view section) const {
  std::vector<std::string> out;
  size_t s = findSection(section);
  if (s == std::string::npos) return out;
  for (size_t i = s + 1, end = sectionEnd(s); i < end; ++i) {
    if (lines_[i].kind != Kind::Entry) continue;
    bool seen = false;
    for (const auto& n : out) seen = seen || sameNameIgnoringCase(n, lines_[i].name);
    if (!seen) out.push_back(lines_[i].name);
  }
  return out;
}

// Keeps repeated keys in file order, where keys() lists each name once. Values come back without
// their outer quotes.
std::vector<std::pair<std::string, std::string>> IniFile::entries(std::string_view section) const {
  std::vector<std::pair<std::string, std::string>> out;
  size_t s = findSection(section);
  if (s == std::string::npos) return out;
  for (size_t i = s + 1, end = sectionEnd(s); i < end; ++i)
    if (lines_[i].kind == Kind::Entry) out.emplace_back(lines_[i].name, unquote(lines_[i].value));
  return out;
}

// ---- the stateless functions -------------------------------------------------

namespace ini {

namespace {

// Stat data taken when the file was loaded, next to the parsed result. The shared pointer to const
// lets several readers use one document, and keeps it alive for them after the entry is dropped.
struct CacheEntry {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  timespec ctime{};
  std::shared_ptr<const IniFile> file;
};

std::mutex g_cacheMutex;
// Guarded by g_cacheMutex and keyed by the path as given, so two spellings of one path get
// separate entries.
std::map<std::string, CacheEntry> g_cache;
// Read-modify-write of one file by two threads must not lose either change.
std::mutex g_writeMutex;

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// nullptr when the file exists but cannot be read; an empty file when missing.
std::shared_ptr<const IniFile> cachedLoad(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    std::lock_guard lock(g_cacheMutex);
    g_cache.erase(path.string());
    return std::make_shared<const IniFile>();
  }
  const std::string key = path.string();
  // A file changed within the last two seconds may change again without its
  // time stamp moving (the clock behind it is coarse), so it is read afresh.
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  // Whole seconds are compared: a file stamped 100 is still unsettled at 102 and settled at 103. A
  // stamp in the future gives a negative difference and is read afresh as well.
  const bool settled = now.tv_sec - st.st_mtim.tv_sec > 2 && now.tv_sec - st.st_ctim.tv_sec > 2;
  if (!settled) {
    auto loaded = IniFile::load(path);
    if (!loaded) return nullptr;
    return std::make_shared<const IniFile>(std::move(*loaded));
  }
  {
    std::lock_guard lock(g_cacheMutex);
    auto it = g_cache.find(key);
    // Inode and device are part of the test because a file replaced by renaming another over it
    // may have the same size.
    if (it != g_cache.end() && it->second.dev == st.st_dev && it->second.ino == st.st_ino &&
        it->second.size == st.st_size && sameTime(it->second.mtime, st.st_mtim) &&
        sameTime(it->second.ctime, st.st_ctim))
      return it->second.file;
  }
  // Loading runs without the lock so a slow read does not hold up other paths. Two threads may
  // then parse the same file at once, and the later one simply overwrites the entry.
  auto loaded = IniFile::load(path);
  if (!loaded) return nullptr;
  auto file = std::make_shared<const IniFile>(std::move(*loaded));
  std::lock_guard lock(g_cacheMutex);
  // The whole map is emptied at 16 entries, with no tracking of which was used last.
  if (g_cache.size() >= 16) g_cache.clear();
  // The stamps were taken before the load. If the file changes in between, the entry carries the
  // older stamps and the next stat no longer matches it.
  g_cache[key] = CacheEntry{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, file};
  return file;
}

// Runs one load, change and save under the write lock. The callback returns false to give up with
// nothing written, or true with needsWrite left false to succeed without touching the file. The
// write lock is taken before the cache lock, and code added here must keep that order to avoid a
// deadlock.
template <typename Change>
bool modify(const fs::path& path, Change change) {
  std::lock_guard lock(g_writeMutex);
  auto file = IniFile::load(path);
  if (!file) return false;  // never replace a file we could not read
  bool needsWrite = false;
  if (!change(*file, needsWrite)) return false;
  if (!needsWrite) return true;
  bool ok = file->save(path);
  // The entry is dropped even when the save failed, so the next read goes back to the disk.
  std::lock_guard cacheLock(g_cacheMutex);
  g_cache.erase(path.string());
  return ok;
}

}  // namespace

// Only trailing blanks are removed; leading ones stay part of the default.
std::string trimDefault(std::string_view defaultValue) {
  while (!defaultValue.empty() && isBlank(defaultValue.back())) defaultValue.remove_suffix(1);
  return std::string(defaultValue);
}

std::string getString(const fs::path& path, std::string_view section, std::string_view key,
                      std::string_view defaultValue) {
  auto file = cachedLoad(path);
  if (!file) return trimDefault(defaultValue);
  return file->getString(section, key, defaultValue);
}

std::string getString(const fs::path& path, std::string_view section, std::string_view key,
                      std::string_view defaultValue, size_t bufferUnits) {
  return cutToUtf16Units(getString(path, section, key, defaultValue), bufferUnits);
}

// A missing file and an unreadable one both end in the default: the first through an empty
// document, the second through the null check.
int32_t getInt(const fs::path& path, std::string_view section, std::string_view key, int32_t defaultValue) {
  auto file = cachedLoad(path);
  if (!file) return defaultValue;
  return file->getInt(section, key, defaultValue);
}

// Arguments are checked before modify, so a bad one costs neither the lock nor a read.
bool writeString(const fs::path& path, std::string_view section, std::string_view key, std::string_view value) {
  if (!IniFile::validSectionName(section) || !IniFile::validKeyName(key) || !IniFile::validValue(value))
    return false;
  return modify(path, [&](IniFile& f, bool& needsWrite) {
    // An accepted value is saved even when it equals the old one; writeStrings compares first.
    needsWrite = f.set(section, key, value);
    return needsWrite;
  });
}

// Applies the batch with one load and at most one save, so either the whole set reaches the file
// or none of it. Later entries for the same key override earlier ones.
bool writeStrings(const fs::path& path, std::span<const Entry> entries) {
  for (const Entry& e : entries)
    if (!IniFile::validSectionName(e.section) || !IniFile::validKeyName(e.key) || !IniFile::validValue(e.value))
      return false;
  return modify(path, [&](IniFile& f, bool& needsWrite) {
    // Comparing the full text before and after skips the save when the entries change nothing,
    // which also covers an empty batch.
    const std::string before = f.serialize();
    for (const Entry& e : entries)
      if (!f.set(e.section, e.key, e.value)) return false;
    needsWrite = f.serialize() != before;
    return true;
  });
}

// Deleting a key that is not there succeeds without a write; false means the file could not be
// read or saved.
bool deleteKey(const fs::path& path, std::string_view section, std::string_view key) {
  return modify(path, [&](IniFile& f, bool& needsWrite) {
    needsWrite = f.removeKey(section, key);
    return true;
  });
}

// Follows deleteKey in treating an absent target as success.
bool deleteSection(const fs::path& path, std::string_view section) {
  return modify(path, [&](IniFile& f, bool& needsWrite) {
    needsWrite = f.removeSection(section);
    return true;
  });
}

// An unreadable file and one without sections both give an empty list, so the caller cannot tell
// them apart.
std::vector<std::string> sections(const fs::path& path) {
  auto file = cachedLoad(path);
  return file ? file->sections() : std::vector<std::string>{};
}

std::vector<std::string> keys(const fs::path& path, std::string_view section) {
  auto file = cachedLoad(path);
  return file ? file->keys(section) : std::vector<std::string>{};
}

}  // namespace ini

}  // namespace velmora
