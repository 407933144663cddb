/*
 * Keeps a tree of keys with string and dword values in one INI file: a section is an escaped key
 * path, a line in it is a value with a type prefix. An operation on the file splits the key path,
 * takes the lock, loads the file, works on that copy and saves it if it has to. Nothing is cached
 * between calls, so a store object holds no more than the path. The lock is not recursive, so
 * methods built on others, such as openKey and getString, must call them without holding it.
 */
#include "platform/registry_store.h"

#include "platform/folders.h"
#include "platform/ini_file.h"
#include "platform/text.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace fs = std::filesystem;

namespace velmora {

namespace {

// One lock for every store: two store objects may name the same file, and a
// change is a read-modify-write of the whole file.
std::mutex g_storeMutex;

constexpr char kHex[] = "0123456789ABCDEF";

// Orders names by their ASCII lower-case form, so "abc" and "ABC" rank as equal.
bool lessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return asciiLower(x) < asciiLower(y); });
}

void appendEscaped(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 0xF]);
}

// Names: everything the INI syntax gives a meaning to, and blanks at either
// end (the INI reader trims them).
std::string escapeName(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Inner blanks stay readable: "a b" is kept, while " a" becomes "%20a".
    bool edgeBlank = (c == ' ' || c == '\t') && (i == 0 || i + 1 == s.size());
    // '%' has to be escaped or unescape would take a literal "%41" for "A". '@' is escaped because
    // a bare "@" stands for the unnamed value. A backslash passes through unchanged; key
    // components never hold one, as splitKey splits there.
    if (c < 0x20 || c == 0x7F || c == '%' || c == '=' || c == '[' || c == ']' || c == ';' || c == '#' ||
        c == '@' || c == '"' || c == '\'' || edgeBlank)
      appendEscaped(out, c);
    else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

// Values follow a type prefix, so only line breaks, '%' and trailing blanks
// need care.
std::string escapeValue(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // A blank counts as trailing when nothing but blanks follows it, so "a b  " becomes "a
    // b%20%20".
    bool trailingBlank = (c == ' ' || c == '\t' || c == '\v' || c == '\f') &&
                         s.find_first_not_of(" \t\v\f", i) == std::string_view::npos;
    if (c < 0x20 || c == 0x7F || c == '%' || trailingBlank)
      appendEscaped(out, c);
    else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

// Takes both cases, though the escapes are written in upper case and dwords in lower case; -1
// means not a hex digit.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A malformed escape is kept as it stands.
std::string unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Both digits must lie inside the text, so "%41" gives "A" while a final "%4" is copied as it
    // is.
    if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The unnamed value is stored as "@". A value really named "@" is stored as "%40", so the two
// can't collide.
std::string valueLineName(std::string_view name) { return name.empty() ? "@" : escapeName(name); }

// Splits a key path into components; nullopt when invalid.
std::optional<std::vector<std::string>> splitKey(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  std::vector<std::string> parts;
  // An empty path, or one of backslashes alone, is the root: a valid result with no components,
  // which callers must tell apart from nullopt.
  if (key.empty()) return parts;
  size_t start = 0;
  for (;;) {
    size_t end = key.find('\\', start);
    std::string_view part = key.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Outer backslashes are already gone, so an empty part means a doubled one inside, as in
    // "A\\\\B". The length limit applies to the plain name, before escaping makes it longer.
    if (part.empty() || part.size() > RegistryStore::kMaxNameLength) return std::nullopt;
    if (part.find('\0') != std::string_view::npos) return std::nullopt;
    parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// Gives the plain path, without escapes or outer backslashes, as a RegistryKey keeps it. Section
// names come from sectionFor instead.
std::string joinKey(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back('\\');
    out += parts[i];
  }
  return out;
}

// Components are escaped one by one and joined with a bare backslash, so decodeSection can split
// at every backslash it finds.
std::string sectionFor(const std::vector<std::string>& parts) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.push_back('\\');
    out += escapeName(parts[i]);
  }
  return out;
}

// Splits first and unescapes afterwards, so a "%5C" inside a component turns into a backslash
// without starting a new level.
std::vector<std::string> decodeSection(std::string_view section) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = section.find('\\', start);
    parts.push_back(unescape(section.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// Compares whole components, so "Soft\\Apps" is not below "Soft\\App". A path is its own prefix,
// and the empty prefix matches every path.
bool startsWith(const std::vector<std::string>& whole, const std::vector<std::string>& prefix) {
  if (whole.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (!sameNameIgnoringCase(whole[i], prefix[i])) return false;
  return true;
}

// Turns one INI line back into a value: "dword:0000001f" gives the number 31, and "sz:" with
// nothing after it an empty string. Damaged dwords give nullopt, just as unknown types do.
std::optional<RegValue> decodeValue(std::string name, const std::string& raw) {
  RegValue v;
  v.name = name == "@" ? std::string() : unescape(name);
  if (raw.rfind("sz:", 0) == 0) {
    v.type = RegValueType::String;
    v.text = unescape(std::string_view(raw).substr(3));
    return v;
  }
  if (raw.rfind("dword:", 0) == 0) {
    std::string_view hex = std::string_view(raw).substr(6);
    // Eight hex digits fill 32 bits exactly, so the sum below can't overflow.
    if (hex.empty() || hex.size() > 8) return std::nullopt;
    uint32_t d = 0;
    for (char c : hex) {
      int h = hexValue(c);
      if (h < 0) return std::nullopt;
      d = d * 16 + static_cast<uint32_t>(h);
    }
    v.type = RegValueType::Dword;
    v.dword = d;
    return v;
  }
  return std::nullopt;  // a type we do not know is left alone
}

std::optional<IniFile> loadStore(const fs::path& path) { return IniFile::load(path); }

// Adds the sections of the key and of every key above it; true when any was missing.
bool ensureKey(IniFile& f, const std::vector<std::string>& parts) {
  bool changed = false;
  std::vector<std::string> prefix;
  for (const auto& p : parts) {
    prefix.push_back(p);
    // addSection stands to the left of || so that it still runs once changed is true. For A\B\C
    // this adds A, then A\B, then A\B\C.
    changed = f.addSection(sectionFor(prefix)) || changed;
  }
  return changed;
}

bool keyExistsIn(const IniFile& f, const std::vector<std::string>& parts) {
  // The root needs no section of its own.
  if (parts.empty()) return true;
  for (const auto& s : f.sections())
    if (startsWith(decodeSection(s), parts)) return true;  // a key with subkeys exists too
  return false;
}

}  // namespace

RegistryStore::RegistryStore(fs::path file) : path_(std::move(file)) {}

fs::path RegistryStore::defaultPath() { return commonDataFolder() / "registry.ini"; }

bool RegistryStore::validKeyPath(std::string_view key) { return splitKey(key).has_value(); }

bool RegistryStore::keyExists(std::string_view key) const {
  auto parts = splitKey(key);
  if (!parts) return false;
  std::lock_guard lock(g_storeMutex);
  auto f = loadStore(path_);
  // If the file can't be loaded, no key exists, not even the root.
  return f && keyExistsIn(*f, *parts);
}

bool RegistryStore::createKey(std::string_view key) {
  auto parts = splitKey(key);
  if (!parts) return false;
  // Creating the root succeeds without touching the file.
  if (parts->empty()) return true;
  std::lock_guard lock(g_storeMutex);
  auto f = loadStore(path_);
  if (!f) return false;
  bool changed = ensureKey(*f, *parts);
  // A key that was already there counts as success and spares the file a rewrite.
  return !changed || f->save(path_);
}

bool RegistryStore::deleteKey(std::string_view key) {
  auto parts = splitKey(key);
  // The root can't be deleted, as its empty path would match every section.
  if (!parts || parts->empty()) return false;
  std::lock_guard lock(g_storeMutex);
  auto f = loadStore(path_);
  if (!f) return false;
  bool removed = false;
  for (const auto& s : f->sections())
    if (startsWith(decodeSection(s), *parts)) removed = f->removeSection(s) || removed;
  return removed && f->save(path_);
}

std::optional<RegistryKey> RegistryStore::openKey(std::string_view key) {
  auto parts = splitKey(key);
  // keyExists takes the store lock itself, so it must not be held here. The key handed out works
  // through this store, which has to outlive it.
  if (!parts || !keyExists(key)) return std::nullopt;
  return RegistryKey(*this, joinKey(*parts));
}

std::optional<RegistryKey> RegistryStore::createAndOpenKey(std::string_view key) {
  if (!createKey(key)) return std::nullopt;
  // splitKey can be dereferenced unchecked because createKey has just accepted the same path.
  return RegistryKey(*this, joinKey(*splitKey(key)));
}

std::vector<std::string> RegistryStore::subkeys(std::string_view key) const {
  std::vector<std::string> out;
  auto parts = splitKey(key);
  if (!parts) return out;
  std::lock_guard lock(g_storeMutex);
  auto f = loadStore(path_);
  if (!f) return out;
  for (const auto& s : f->sections()) {
    auto sp = decodeSection(s);
    // Passes over the key itself and everything outside it; what is left has at least one more
    // component, which makes the index below valid.
    if (sp.size() <= parts->size() || !startsWith(sp, *parts)) continue;
    const std::string& child = sp[parts->size()];
    // A child turns up once for its own section and again for each section below it: for key A,
    // both A\B and A\B\C yield B. The first spelling met is kept.
    if (std::none_of(out.begin(), out.end(), [&](const std::string& o) { return sameNameIgnoringCase(o, child); }))
      out.push_back(child);
  }
  std::stable_sort(out.begin(), out.end(), lessNoCase);
  return out;
}

std::vector<RegValue> RegistryStore::values(std::string_view key) const {
  std::vector<RegValue> out;
  auto parts = splitKey(key);
  // The root can hold subkeys but no values; value, setValue and deleteValue treat it the same
  // way.
  if (!parts || parts->empty()) return out;
  std::lock_guard lock(g_storeMutex);
  auto f = loadStore(path_);
  if (!f) return out;
  const std::string section = sectionFor(*parts);
  // Lines that decodeValue can't read are left out of the list and stay in the file.
  for (const auto& name : f->keys(section))
    if (auto v = decodeValue(name, f->getString(section, name, ""))) out.push_back(std::move(*v));
  return out;
}

std::optional<RegValue> RegistryStore::value(std::string_view key, std::string_view name) const {
  auto parts = splitKey(key);
  if (!parts || parts->empty() || name.size() > kMaxNameLength) return std::nullopt;
  std::lock_guard lock(g_storeMutex);
  auto f = loadStore(path_);
  if (!f) return std::nullopt;
  const std::string lineName = valueLineName(name);
  auto raw = f->get(sectionFor(*parts), lineName);
  if (!raw) return std::nullopt;
  return decodeValue(lineName, *raw);
}

// A value of the other type counts as absent; nothing is converted. The same goes for getDword.
std::optional<std::string> RegistryStore::getString(std::string_view key, std::string_view name) const {
  auto v = value(key, name);
  if (!v || v->type != RegValueType::String) return std::nullopt;
  return v->text;
}

std::optional<uint32_t> RegistryStore::getDword(std::string_view key, std::string_view name) const {
  auto v = value(key, name);
  if (!v || v->type != RegValueType::Dword) return std::nullopt;
  return v->dword;
}

// Expects encoded to carry its type prefix already and to be escaped where needed. Missing keys on
// the path are created on the way, and the file is saved even when the value was the same before.
bool RegistryStore::setValue(std::string_view key, std::string_view name, const std::string& encoded) {
  auto parts = splitKey(key);
  if (!parts || parts->empty() || name.size() > kMaxNameLength) return false;
  std::lock_guard lock(g_storeMutex);
  auto f = loadStore(path_);
  if (!f) return false;
  ensureKey(*f, *parts);
  return f->set(sectionFor(*parts), valueLineName(name), encoded) && f->save(path_);
}

bool RegistryStore::setString(std::string_view key, std::string_view name, std::string_view value) {
  return setValue(key, name, "sz:" + escapeValue(value));
}

bool RegistryStore::setDword(std::string_view key, std::string_view name, uint32_t value) {
  // "dword:" with eight digits and the terminator takes 15 bytes. 31 is written as
  // "dword:0000001f".
  char buf[16];
  std::snprintf(buf, sizeof buf, "dword:%08x", value);
  return setValue(key, name, buf);
}

bool RegistryStore::deleteValue(std::string_view key, std::string_view name) {
  auto parts = splitKey(key);
  if (!parts || parts->empty() || name.size() > kMaxNameLength) return false;
  std::lock_guard lock(g_storeMutex);
  auto f = loadStore(path_);
  if (!f) return false;
  // The file is saved only after removeKey reports success.
  return f->removeKey(sectionFor(*parts), valueLineName(name)) && f->save(path_);
}

std::optional<RegistryKey> RegistryKey::openSubkey(std::string_view name) const {
  // Goes down one level at a time: a name with a backslash is refused and not followed as a path.
  if (name.empty() || name.find('\\') != std::string_view::npos) return std::nullopt;
  std::string sub = path_.empty() ? std::string(name) : path_ + "\\" + std::string(name);
  return store_->openKey(sub);
}

}  // namespace velmora
