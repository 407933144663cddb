#pragma once
// The file-backed store that stands in for the registry: one INI-style file
// (by default "registry.ini" in the common data folder) with one section per
// key, named by its path ("SOFTWARE\Vendor\Products\X"), and one line per
// value:
//   [SOFTWARE\Vendor\Products\X]
//   ExePath=sz:/opt/velmora/bin/velmora-update
//   Index=dword:00000001
// Key paths and value names compare without regard to ASCII case, as the
// registry's do. Characters the INI syntax would misread are written as %XX.
// Every change rewrites the file atomically; every call is thread-safe.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

enum class RegValueType { String, Dword };

struct RegValue {
  std::string name;  // empty for the key's default value
  RegValueType type = RegValueType::String;
  std::string text;     // String values
  uint32_t dword = 0;   // Dword values
  bool operator==(const RegValue&) const = default;
};

class RegistryKey;

class RegistryStore {
public:
  // Longest key-path component and value name the registry allows.
  static constexpr size_t kMaxNameLength = 255;

  explicit RegistryStore(std::filesystem::path file);
  // commonDataFolder() / "registry.ini".
  static std::filesystem::path defaultPath();
  const std::filesystem::path& path() const { return path_; }

  // Key paths use '\' between components; leading and trailing '\' are
  // ignored, so "Software\Vendor\Products\" names the same key as
  // "Software\Vendor\Products". The empty path is the root, which always
  // exists. A path with an empty component or a component longer than
  // kMaxNameLength is invalid: every call fails on it.
  static bool validKeyPath(std::string_view key);

  bool keyExists(std::string_view key) const;
  // Creates the key and the keys above it; true when it exists afterwards.
  bool createKey(std::string_view key);
  // Deletes the key with all its values and every key below it. False when it
  // was not there or could not be deleted; the root cannot be deleted.
  bool deleteKey(std::string_view key);
  std::optional<RegistryKey> openKey(std::string_view key);
  std::optional<RegistryKey> createAndOpenKey(std::string_view key);

  // Names of the key's direct subkeys, sorted without regard to case.
  std::vector<std::string> subkeys(std::string_view key) const;
  // The key's values in the order they were first written.
  std::vector<RegValue> values(std::string_view key) const;

  std::optional<RegValue> value(std::string_view key, std::string_view name) const;
  // nullopt when missing or of the other type.
  std::optional<std::string> getString(std::string_view key, std::string_view name) const;
  std::optional<uint32_t> getDword(std::string_view key, std::string_view name) const;
  // Setting a value creates its key. A value name longer than kMaxNameLength
  // fails; a string value may hold any text (line breaks included).
  bool setString(std::string_view key, std::string_view name, std::string_view value);
  bool setDword(std::string_view key, std::string_view name, uint32_t value);
  // False when the value was not there or could not be deleted.
  bool deleteValue(std::string_view key, std::string_view name);

private:
  bool setValue(std::string_view key, std::string_view name, const std::string& encoded);
  std::filesystem::path path_;
};

// One open key: the store and a key path. Cheap to copy; it does not keep the
// key alive (a key deleted meanwhile reads as empty, and writing re-creates it).
class RegistryKey {
public:
  RegistryKey(RegistryStore& store, std::string path) : store_(&store), path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  std::optional<RegistryKey> openSubkey(std::string_view name) const;
  std::vector<std::string> subkeys() const { return store_->subkeys(path_); }
  std::vector<RegValue> values() const { return store_->values(path_); }
  std::optional<std::string> getString(std::string_view name) const { return store_->getString(path_, name); }
  std::optional<uint32_t> getDword(std::string_view name) const { return store_->getDword(path_, name); }
  bool setString(std::string_view name, std::string_view v) { return store_->setString(path_, name, v); }
  bool setDword(std::string_view name, uint32_t v) { return store_->setDword(path_, name, v); }
  bool deleteValue(std::string_view name) { return store_->deleteValue(path_, name); }

private:
  RegistryStore* store_;
  std::string path_;
};

}  // namespace velmora
