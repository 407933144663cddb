#include "hostcore/ini_config.h"

#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "corehelp/shared_files.h"
#include "hostcore/atomic_file.h"
#include "hostcore/digest.h"
#include "platform/byte_io.h"
#include "platform/folders.h"

namespace hostcore {

// ---- IniConfig wire form (field 100 sections; 1 name and 100 items inside a
// section; 1 key and 2 value inside an item; all length-delimited) ----
namespace {

void PutVarint(std::string& out, uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}
void PutField(std::string& out, uint32_t field, std::string_view bytes) {
  PutVarint(out, (static_cast<uint64_t>(field) << 3) | 2);
  PutVarint(out, bytes.size());
  out.append(bytes);
}

bool GetVarint(velmora::ByteReader& r, uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    uint8_t b;
    if (!r.u8(b)) return false;
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

// Walks the fields of one message; length-delimited fields go to onField,
// other wire types are skipped. False on malformed bytes.
template <typename F>
bool ForEachField(std::string_view bytes, F onField) {
  velmora::ByteReader r(bytes.data(), bytes.size());
  while (!r.atEnd()) {
    uint64_t tag;
    if (!GetVarint(r, tag)) return false;
    uint32_t field = static_cast<uint32_t>(tag >> 3);
    if (field == 0) return false;
    switch (tag & 7) {
      case 0: { uint64_t v; if (!GetVarint(r, v)) return false; break; }
      case 1: if (!r.skip(8)) return false; break;
      case 5: if (!r.skip(4)) return false; break;
      case 2: {
        uint64_t len;
        if (!GetVarint(r, len) || len > r.remaining()) return false;
        auto view = r.view(static_cast<size_t>(len));
        if (!onField(field, std::string_view(reinterpret_cast<const char*>(view.data()), view.size()))) return false;
        break;
      }
      default: return false;
    }
  }
  return true;
}

}  // namespace

std::string SerializeIniConfig(const IniConfigMessage& msg) {
  std::string out;
  for (const auto& sec : msg.sections) {
    std::string s;
    PutField(s, 1, sec.name);
    for (const auto& [k, v] : sec.items) {
      std::string item;
      PutField(item, 1, k);
      PutField(item, 2, v);
      PutField(s, 100, item);
    }
    PutField(out, 100, s);
  }
  return out;
}

bool ParseIniConfig(std::string_view bytes, IniConfigMessage& msg) {
  msg.sections.clear();
  IniConfigMessage parsed;
  bool ok = ForEachField(bytes, [&](uint32_t field, std::string_view body) {
    if (field != 100) return true;
    IniSection sec;
    bool hasName = false;
    if (!ForEachField(body, [&](uint32_t f, std::string_view b) {
          if (f == 1) { sec.name.assign(b); hasName = true; }
          if (f == 100) {
            std::string key, value;
            bool hasKey = false, hasValue = false;
            if (!ForEachField(b, [&](uint32_t g, std::string_view c) {
                  if (g == 1) { key.assign(c); hasKey = true; }
                  if (g == 2) { value.assign(c); hasValue = true; }
                  return true;
                }))
              return false;
            // Both fields are required: an item without one refuses the whole text.
            if (!hasKey || !hasValue) return false;
            sec.items.emplace_back(std::move(key), std::move(value));
          }
          return true;
        }))
      return false;
    if (!hasName) return false;
    parsed.sections.push_back(std::move(sec));
    return true;
  });
  if (!ok) return false;
  msg = std::move(parsed);
  return true;
}

namespace NS_IniConfig {
namespace {

constexpr size_t kMaxStoreFile = 16u << 20;

void DefaultImage(std::array<uint8_t, 1024>& image) {
  image.fill(0);
  std::memcpy(image.data(), INI_STORE_HEADER_TEXT, sizeof INI_STORE_HEADER_TEXT - 1);
  image[272] = 1;
  image[276] = 0x01;
  image[277] = 0x01;
}

bool IsPrivateToUser(const std::filesystem::path& p, bool wantDir) {
  struct stat st{};
  if (lstat(p.c_str(), &st) != 0) return false;
  if (wantDir ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) return false;
  return st.st_uid == geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

}  // namespace

CIniConfig::CIniConfig(const CAesUtil& aes, const SecuritySettings& settings, std::filesystem::path shadowFolder)
    : aes_(aes), settings_(settings), shadowFolder_(std::move(shadowFolder)) {}

CIniConfig& CIniConfig::GetInstance() {
  static std::once_flag once;
  static CIniConfig* store = nullptr;
  std::call_once(once, [] {
    auto base = velmora::commonDataFolder();
    static SecuritySettings settings = loadSecuritySettings(corehelp::HostSettingsFile());
    store = new CIniConfig(*CAesUtil::GetInstance(&settings), settings, base / "Norvale Ltd Inc" / "Shared Data");
  });
  return *store;
}

std::array<uint8_t, 16> CIniConfig::ComputeHeaderDigest(const std::array<uint8_t, 1024>& image) {
  uint8_t input[24];
  std::memcpy(input, image.data() + 272, 4);
  std::memcpy(input + 4, image.data() + 276, 4);
  std::memcpy(input + 8, image.data() + 1008, 16);
  // The digest covers only the bytes before the first zero byte.
  size_t n = 0;
  while (n < sizeof input && input[n] != 0) ++n;
  return ComputeMd5(input, n);
}

std::optional<std::filesystem::path> CIniConfig::GetShadowPath(const std::string& file) const {
  if (shadowFolder_.empty()) return std::nullopt;
  size_t slash = file.find_last_of('/');
  if (slash == std::string::npos) return std::nullopt;
  std::string name = file.substr(slash + 1);
  if (name.empty()) return std::nullopt;
  size_t dot = name.find_last_of('.');
  if (dot == std::string::npos) return std::nullopt;
  Md5 d = ComputeMd5(name);
  return shadowFolder_ / (ToLowerHex(d.data(), d.size()) + name.substr(dot));
}

bool CIniConfig::Load(const std::string& file, IniFileHeader& record) const {
  if (file.empty()) return false;
  std::string bytes;
  if (!ReadWholeFile(file, bytes, kMaxStoreFile)) return false;
  std::array<uint8_t, 1024> image;
  DefaultImage(image);
  auto take = [&](size_t off, size_t len) {
    if (bytes.size() > off) std::memcpy(image.data() + off, bytes.data() + off, std::min(len, bytes.size() - off));
  };
  take(0, 256);
  take(256, 16);
  take(272, 4);
  take(276, 4);
  take(1008, 16);
  auto digest = ComputeHeaderDigest(image);
  if (std::memcmp(digest.data(), image.data() + 256, 16) != 0) return false;
  record.image = image;
  record.config.sections.clear();
  if (bytes.size() <= 1024) return true;
  std::string plain = aes_.Decrypt(settings_.storeSelectorA, settings_.storeSelectorB, settings_.storeSelectorC,
                                   settings_.storeSelectorD, std::string_view(bytes).substr(1024));
  Md5 body = ComputeMd5(plain);
  bool ok = CRYPTO_memcmp(body.data(), image.data() + 1008, 16) == 0;
  if (ok) ParseIniConfig(plain, record.config);
  OPENSSL_cleanse(plain.data(), plain.size());
  return ok;
}

bool CIniConfig::ShadowFolderIsPrivate() const { return IsPrivateToUser(shadowFolder_, true); }

void CIniConfig::LoadFromShadow(const std::string& file, IniFileHeader& record) const {
  auto shadow = GetShadowPath(file);
  if (!shadow) return;
  // Another user who can write there could plant a store that we would copy
  // over ours: take a shadow only from a folder and file only we can write.
  if (!ShadowFolderIsPrivate() || !IsPrivateToUser(*shadow, false)) return;
  if (!Load(shadow->string(), record)) return;
  std::string bytes;
  if (ReadWholeFile(*shadow, bytes, kMaxStoreFile)) WriteFileAtomically(file, bytes, 0600);
}

bool CIniConfig::RefreshShadow(const std::string& file) const {
  auto shadow = GetShadowPath(file);
  if (!shadow) return false;
  std::string bytes;
  if (!ReadWholeFile(file, bytes, kMaxStoreFile)) return false;
  std::error_code ec;
  if (std::filesystem::create_directories(shadowFolder_, ec)) ::chmod(shadowFolder_.c_str(), 0700);
  if (!ShadowFolderIsPrivate()) {
    ::chmod(shadowFolder_.c_str(), 0700);
    if (!ShadowFolderIsPrivate()) return false;
  }
  return WriteFileAtomically(*shadow, bytes, 0600);
}

bool CIniConfig::Save(const std::string& file, IniFileHeader& record) const {
  if (file.empty()) return false;
  std::string plain = SerializeIniConfig(record.config);
  std::string aesData = aes_.Encrypt(settings_.storeSelectorA, settings_.storeSelectorB, settings_.storeSelectorC,
                                     settings_.storeSelectorD, plain);
  Md5 body = ComputeMd5(plain);
  OPENSSL_cleanse(plain.data(), plain.size());
  std::memcpy(record.image.data() + 1008, body.data(), 16);
  auto head = ComputeHeaderDigest(record.image);
  std::memcpy(record.image.data() + 256, head.data(), 16);
  std::string out(1024, '\0');
  std::memcpy(out.data(), record.image.data(), 280);
  std::memcpy(out.data() + 1008, record.image.data() + 1008, 16);
  out += aesData;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  // The store holds key-file pass phrases and the proxy password.
  if (!WriteFileAtomically(file, out, 0600)) return false;
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (RefreshShadow(file)) break;
    std::this_thread::sleep_for(retryPause_);
  }
  return true;
}

IniFileHeader* CIniConfig::FindOrLoad(const std::string& file) {
  if (file.empty()) return nullptr;
  auto it = files_.find(file);
  if (it != files_.end()) return &it->second;
  IniFileHeader& rec = files_[file];
  DefaultImage(rec.image);
  if (!Load(file, rec)) {
    DefaultImage(rec.image);
    rec.config.sections.clear();
    LoadFromShadow(file, rec);
  }
  return &rec;
}

namespace {
IniSection* FindSection(IniConfigMessage& m, const std::string& name) {
  for (auto& s : m.sections)
    if (s.name == name) return &s;
  return nullptr;
}
}  // namespace

bool CIniConfig::GetValue(const std::string& file, const std::string& section, const std::string& key,
                          std::string& value) {
  if (file.empty() || section.empty() || key.empty()) return false;
  std::lock_guard lk(lock_);
  IniFileHeader* rec = FindOrLoad(file);
  if (!rec) return false;
  IniSection* sec = FindSection(rec->config, section);
  if (!sec) return false;
  for (auto& [k, v] : sec->items)
    if (k == key) {
      value = v;
      return true;
    }
  return false;
}

bool CIniConfig::SetValue(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& value, bool save) {
  if (file.empty() || section.empty() || key.empty() || value.empty()) return false;
  std::lock_guard lk(lock_);
  IniFileHeader* rec = FindOrLoad(file);
  if (!rec) return false;
  IniSection* sec = FindSection(rec->config, section);
  if (!sec) {
    rec->config.sections.push_back({section, {}});
    sec = &rec->config.sections.back();
  }
  bool found = false;
  for (auto& [k, v] : sec->items)
    if (k == key) {
      v = value;
      found = true;
      break;
    }
  if (!found) sec->items.emplace_back(key, value);
  if (save) Save(file, *rec);
  return true;
}

bool CIniConfig::DeleteKey(const std::string& file, const std::string& section, const std::string& key) {
  std::lock_guard lk(lock_);
  IniFileHeader* rec = FindOrLoad(file);
  if (!rec) return false;
  IniSection* sec = FindSection(rec->config, section);
  if (!sec) return false;
  for (auto it = sec->items.begin(); it != sec->items.end(); ++it)
    if (it->first == key) {
      sec->items.erase(it);
      Save(file, *rec);
      break;
    }
  return true;
}

bool CIniConfig::DeleteSection(const std::string& file, const std::string& section) {
  std::lock_guard lk(lock_);
  IniFileHeader* rec = FindOrLoad(file);
  if (!rec) return false;
  auto& secs = rec->config.sections;
  for (auto it = secs.begin(); it != secs.end(); ++it)
    if (it->name == section) {
      secs.erase(it);
      break;
    }
  Save(file, *rec);
  return true;
}

bool CIniConfig::GetSectionItems(const std::string& file, const std::string& section,
                                 std::vector<std::pair<std::string, std::string>>& items) {
  std::lock_guard lk(lock_);
  IniFileHeader* rec = FindOrLoad(file);
  if (!rec) return false;
  if (IniSection* sec = FindSection(rec->config, section))
    items.insert(items.end(), sec->items.begin(), sec->items.end());
  return true;
}

bool CIniConfig::GetAllSections(const std::string& file, std::vector<IniSection>& sections) {
  std::lock_guard lk(lock_);
  IniFileHeader* rec = FindOrLoad(file);
  if (!rec) return false;
  sections.insert(sections.end(), rec->config.sections.begin(), rec->config.sections.end());
  return true;
}

}  // namespace NS_IniConfig

bool IniConfig_GetString(NS_IniConfig::CIniConfig& store, const std::string& file, const std::string& section,
                         const std::string& key, std::string& value, const std::string& def) {
  value = def;
  std::string got;
  if (!store.GetValue(file, section, key, got)) return false;
  value = got;
  return true;
}

bool IniConfig_GetInt(NS_IniConfig::CIniConfig& store, const std::string& file, const std::string& section,
                      const std::string& key, int& number, int def) {
  std::string text;
  bool found = IniConfig_GetString(store, file, section, key, text, std::to_string(def));
  number = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
  return found;
}

bool IniConfig_GetString(const std::string& file, const std::string& section, const std::string& key,
                         std::string& value, const std::string& def) {
  return IniConfig_GetString(NS_IniConfig::CIniConfig::GetInstance(), file, section, key, value, def);
}
bool IniConfig_GetInt(const std::string& file, const std::string& section, const std::string& key, int& number,
                      int def) {
  return IniConfig_GetInt(NS_IniConfig::CIniConfig::GetInstance(), file, section, key, number, def);
}
bool IniConfig_SetString(const std::string& file, const std::string& section, const std::string& key,
                         const std::string& value, bool save) {
  return NS_IniConfig::CIniConfig::GetInstance().SetValue(file, section, key, value, save);
}
bool IniConfig_SetInt(const std::string& file, const std::string& section, const std::string& key, int number,
                      bool save) {
  return IniConfig_SetString(file, section, key, std::to_string(number), save);
}

}  // namespace hostcore
