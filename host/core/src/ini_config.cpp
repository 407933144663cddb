/*
 * Keeps section/key/value settings in files made of a 1024-byte header followed by an encrypted
 * protobuf message. The public accessors take lock_, get the cached record from FindOrLoad, and
 * read or edit the message in memory; changes go back through Save. On first use of a path,
 * FindOrLoad tries the file itself and then a second copy in the shadow folder, and Save renews
 * that copy after each successful write. An MD5 in the header covers header fields, and another
 * covers the decrypted body. The free functions at the end add defaults and integer conversion,
 * most of them on the shared instance.
 */
#include "hostcore/ini_config.h"

#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "corehelp/shared_files.h"
#include "hostcore/atomic_file.h"
#include "hostcore/digest.h"
#include "platform/folders.h"
#include "schemas/velschemas.h"

namespace hostcore {

namespace NS_IniConfig {
namespace {

using message::iniconfig::IniConfig;
using message::iniconfig::Section;
using message::iniconfig::SectionItem;

// 16u << 20 is 16,777,216 bytes. Stores and shadow copies are both read with this limit, so a
// shadow is held to the same size as the file it mirrors.
constexpr size_t kMaxStoreFile = 16u << 20;

// The digest proved these are the writer's own bytes, so whatever parses is
// kept: an item a newer writer left without a value still carries its
// neighbours (and the fields we do not know) through our next save. Bytes
// that are no message at all leave the store empty.
void ParsePlaintext(std::string_view plain, IniConfig& config) {
  // The parser takes its length as an int, so a larger size has to be refused before the cast. A
  // failed parse can leave fields half filled, hence the Clear.
  if (plain.size() > static_cast<size_t>(INT_MAX) ||
      !config.ParsePartialFromArray(plain.data(), static_cast<int>(plain.size())))
    config.Clear();
}

// Builds the header a store has before anything is read. Load overlays file bytes on it, so a
// field the file is too short to contain keeps the value set here. The header text is copied
// without its terminating zero.
void DefaultImage(std::array<uint8_t, 1024>& image) {
  image.fill(0);
  std::memcpy(image.data(), INI_STORE_HEADER_TEXT, sizeof INI_STORE_HEADER_TEXT - 1);
  image[272] = 1;
  image[276] = 0x01;
  image[277] = 0x01;
}

// Uses lstat, so a symbolic link is judged as a link and fails both type tests. Only the write
// bits of group and others matter: a folder of our own with mode 0755 passes, one with 0775 does
// not.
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
  // call_once lets threads race to the first call while just one builds the store. The settings
  // are static because CAesUtil is handed their address, which has to stay valid after the lambda
  // returns.
  std::call_once(once, [] {
    auto base = velmora::commonDataFolder();
    static SecuritySettings settings = loadSecuritySettings(corehelp::HostSettingsFile());
    store = new CIniConfig(*CAesUtil::GetInstance(&settings), settings, base / "Norvale Ltd Inc" / "Shared Data");
  });
  return *store;
}

// Gathers 4 + 4 + 16 = 24 bytes from offsets 272, 276 and 1008. The last 16 are the body digest,
// so that one must be in the image before this is called.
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

// Hashes the file name alone, without its folder, and keeps the extension: "/a/b/x.dat" gives the
// MD5 of "x.dat" in hex plus ".dat". Stores with the same name in different folders therefore
// share one shadow. A path without a slash, a name after it or a dot in that name has no shadow.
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

// Fills the record in two stages. Until the header digest matches, the record is untouched; after
// that its image is replaced and its config emptied, so a body that fails its digest returns false
// with a changed record. Callers must reset the record before reusing it.
bool CIniConfig::Load(const std::string& file, IniFileHeader& record) const {
  if (file.empty()) return false;
  std::string bytes;
  if (!ReadWholeFile(file, bytes, kMaxStoreFile)) return false;
  std::array<uint8_t, 1024> image;
  DefaultImage(image);
  // Copies only what the file really has: with 260 bytes, the 16-byte field at 256 receives 4
  // bytes and the later fields keep their defaults.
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
  record.config.Clear();
  // A file that ends with its header has no body to check and counts as a valid, empty store.
  if (bytes.size() <= 1024) return true;
  std::string plain = aes_.Decrypt(settings_.storeSelectorA, settings_.storeSelectorB, settings_.storeSelectorC,
                                   settings_.storeSelectorD, std::string_view(bytes).substr(1024));
  // The digest is taken over the plaintext, so it can be compared only after decryption. A wrong
  // key or a damaged body shows up here, before the parser sees any bytes.
  Md5 body = ComputeMd5(plain);
  bool ok = CRYPTO_memcmp(body.data(), image.data() + 1008, 16) == 0;
  if (ok) ParsePlaintext(plain, record.config);
  // Wipes the decrypted settings from memory whether or not they matched.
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
  // Load checks the shadow's digests first, so a damaged shadow never replaces the main file. The
  // raw bytes are then copied unchanged, still encrypted. If that write fails, the record
  // nevertheless holds the loaded settings.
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
  // create_directories returns true only when it made a folder, so a folder that was already there
  // is not touched at this step.
  if (std::filesystem::create_directories(shadowFolder_, ec)) ::chmod(shadowFolder_.c_str(), 0700);
  // An existing folder gets one attempt at tighter permissions. The second check is needed because
  // chmod cannot change the owner: a folder belonging to another user still fails and no shadow is
  // written.
  if (!ShadowFolderIsPrivate()) {
    ::chmod(shadowFolder_.c_str(), 0700);
    if (!ShadowFolderIsPrivate()) return false;
  }
  return WriteFileAtomically(*shadow, bytes, 0600);
}

// Writes the record to its file and then to the shadow. The result reports the main file only; a
// shadow that cannot be refreshed does not turn a successful save into a failure. The caller must
// hold lock_, since the record's image is updated here.
bool CIniConfig::Save(const std::string& file, IniFileHeader& record) const {
  if (file.empty()) return false;
  // Partial: an item loaded without its value is written back as it came.
  std::string plain = velschemas::serializePartial(record.config);
  std::string aesData = aes_.Encrypt(settings_.storeSelectorA, settings_.storeSelectorB, settings_.storeSelectorC,
                                     settings_.storeSelectorD, plain);
  Md5 body = ComputeMd5(plain);
  OPENSSL_cleanse(plain.data(), plain.size());
  // The body digest goes in before the header digest is computed, because the header digest reads
  // these 16 bytes. In the other order Load could reject the file.
  std::memcpy(record.image.data() + 1008, body.data(), 16);
  auto head = ComputeHeaderDigest(record.image);
  std::memcpy(record.image.data() + 256, head.data(), 16);
  // Starts from zeros and copies bytes 0 to 279 and 1008 to 1023, so the stretch between them is
  // written as zeros whatever the image holds. The encrypted body then begins at offset 1024,
  // where Load looks for it.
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

// Returns the cached record, loading it on first use; call it with lock_ held. The entry stays
// even when neither file nor shadow could be read, so a missing file becomes an empty store that
// SetValue can fill. Later changes made to the file by others are not noticed.
IniFileHeader* CIniConfig::FindOrLoad(const std::string& file) {
  if (file.empty()) return nullptr;
  auto it = files_.find(file);
  if (it != files_.end()) return &it->second;
  IniFileHeader& rec = files_[file];
  DefaultImage(rec.image);
  if (!Load(file, rec)) {
    // The failed Load may have replaced the image already, so the defaults are restored before the
    // shadow is tried.
    DefaultImage(rec.image);
    rec.config.Clear();
    LoadFromShadow(file, rec);
  }
  return &rec;
}

namespace {
// When a name occurs twice, the first one counts.
Section* FindSection(IniConfig& m, const std::string& name) {
  for (auto& s : *m.mutable_section())
    if (s.section_name() == name) return &s;
  return nullptr;
}
SectionItem* FindItem(Section& s, const std::string& key) {
  for (auto& item : *s.mutable_section_item())
    if (item.item_key() == key) return &item;
  return nullptr;
}
}  // namespace

// Leaves value untouched when it returns false, which happens for an empty argument or a section
// or key that is not there.
bool CIniConfig::GetValue(const std::string& file, const std::string& section, const std::string& key,
                          std::string& value) {
  if (file.empty() || section.empty() || key.empty()) return false;
  std::lock_guard lk(lock_);
  IniFileHeader* rec = FindOrLoad(file);
  if (!rec) return false;
  Section* sec = FindSection(rec->config, section);
  if (!sec) return false;
  SectionItem* item = FindItem(*sec, key);
  if (!item) return false;
  value = item->item_value();
  return true;
}

// Creates the section and item when they are missing. An empty value is refused, so a setting is
// removed with DeleteKey instead. True means the value is set in memory; it does not report the
// outcome of the save.
bool CIniConfig::SetValue(const std::string& file, const std::string& section, const std::string& key,
                          const std::string& value, bool save) {
  if (file.empty() || section.empty() || key.empty() || value.empty()) return false;
  std::lock_guard lk(lock_);
  IniFileHeader* rec = FindOrLoad(file);
  if (!rec) return false;
  Section* sec = FindSection(rec->config, section);
  if (!sec) {
    sec = rec->config.add_section();
    sec->set_section_name(section);
  }
  SectionItem* item = FindItem(*sec, key);
  if (!item) {
    item = sec->add_section_item();
    item->set_item_key(key);
  }
  item->set_item_value(value);
  // Without save the change stays in the cached record and reaches the disk with the next Save of
  // the same file, whichever call causes it.
  if (save) Save(file, *rec);
  return true;
}

bool CIniConfig::DeleteKey(const std::string& file, const std::string& section, const std::string& key) {
  std::lock_guard lk(lock_);
  IniFileHeader* rec = FindOrLoad(file);
  if (!rec) return false;
  Section* sec = FindSection(rec->config, section);
  if (!sec) return false;
  auto* items = sec->mutable_section_item();
  for (auto it = items->begin(); it != items->end(); ++it)
    if (it->item_key() == key) {
      // Erasing invalidates the iterator, so the loop must end here. Only the first match goes; a
      // second item with the same key would then be the one found. A missing key causes no save
      // and still returns true.
      items->erase(it);
      Save(file, *rec);
      break;
    }
  return true;
}

bool CIniConfig::DeleteSection(const std::string& file, const std::string& section) {
  std::lock_guard lk(lock_);
  IniFileHeader* rec = FindOrLoad(file);
  if (!rec) return false;
  auto* secs = rec->config.mutable_section();
  for (auto it = secs->begin(); it != secs->end(); ++it)
    if (it->section_name() == section) {
      secs->erase(it);
      break;
    }
  // Runs whether or not a section matched, so this call also writes out earlier unsaved changes.
  Save(file, *rec);
  return true;
}

// Appends to items without clearing them. A section that does not exist adds nothing and still
// gives true; false means the file name was empty.
bool CIniConfig::GetSectionItems(const std::string& file, const std::string& section,
                                 std::vector<std::pair<std::string, std::string>>& items) {
  std::lock_guard lk(lock_);
  IniFileHeader* rec = FindOrLoad(file);
  if (!rec) return false;
  if (Section* sec = FindSection(rec->config, section))
    for (const auto& item : sec->section_item()) items.emplace_back(item.item_key(), item.item_value());
  return true;
}

// Appends copies in stored order, so the caller can use them after the lock is released. Repeated
// names are all listed, unlike in the lookups.
bool CIniConfig::GetAllSections(const std::string& file, std::vector<IniSection>& sections) {
  std::lock_guard lk(lock_);
  IniFileHeader* rec = FindOrLoad(file);
  if (!rec) return false;
  for (const auto& sec : rec->config.section()) {
    IniSection copy{sec.section_name(), {}};
    for (const auto& item : sec.section_item()) copy.items.emplace_back(item.item_key(), item.item_value());
    sections.push_back(std::move(copy));
  }
  return true;
}

}  // namespace NS_IniConfig

bool IniConfig_GetString(NS_IniConfig::CIniConfig& store, const std::string& file, const std::string& section,
                         const std::string& key, std::string& value, const std::string& def) {
  // The default goes in first, so the caller has a usable value even when the result is false.
  value = def;
  std::string got;
  if (!store.GetValue(file, section, key, got)) return false;
  value = got;
  return true;
}

// The default travels as text through the same conversion. Stored text is read in base 10 up to
// the first character that does not fit: "12ab" gives 12, and "abc" gives 0 with a true result,
// not the default.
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
