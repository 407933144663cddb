/*
 * Keeps the pictures of the window for the whole process: the skin from a plugin library, and
 * numbered pictures unpacked from two resource packs. The skin calls do nothing useful until
 * LoadSkinPlugin() has succeeded, and return 0 or null instead. Pictures are handed out as
 * pointers into this state, so users must be done with them before SkinRelease() and
 * ReleaseImagePacks().
 */
#include "update_ui/skin_access.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <strings.h>

#include "platform/folders.h"
#include "skinmeta/skin_info.h"
#include "update_engine/system_services.h"
#include "update_packs/image_pack.h"

namespace fs = std::filesystem;

namespace velmora::update::ui {

namespace {

struct SkinHolder {
  // Remembers the attempt, not its success: a failed load is not repeated.
  bool tried = false;
  velmora::skin::ISkinInfo* skin = nullptr;
};
SkinHolder& holder() {
  static SkinHolder h;
  return h;
}

struct ImageCaches {
  std::map<uint32_t, QImage> cache[2];
  fs::path folders[2];
};
ImageCaches& caches() {
  static ImageCaches c;
  return c;
}

}  // namespace

bool LoadSkinPlugin(const fs::path& programFolder) {
  SkinHolder& h = holder();
  if (h.tried) return h.skin != nullptr;
  h.tried = true;
  const fs::path path = programFolder / kSkinPluginFile;
  // RTLD_NOW resolves the symbols here, so a library lacking one fails to load instead of failing
  // at a later call.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!lib) return false;
  auto create = reinterpret_cast<CreateSkinInfoInterfaceFn>(dlsym(lib, "CreateSkinInfoInterface"));
  auto version = reinterpret_cast<GetSkinInterfaceVersionFn>(dlsym(lib, "GetSkinInterfaceVersion"));
  // Both exports must be present, though the version function is only looked up and not called.
  h.skin = create && version ? create() : nullptr;
  // The library stays for the life of the process once it gave a skin: its
  // images are handed out by pointer.
  if (!h.skin) dlclose(lib);
  return h.skin != nullptr;
}

bool HasSkinPlugin() { return holder().skin != nullptr; }
int SkinLoad(const char* name) { return holder().skin ? holder().skin->LoadSkin(name) : 0; }
int SkinLoadDefault() { return holder().skin ? holder().skin->LoadDefaultSkin() : 0; }
void SkinRelease() {
  if (holder().skin) holder().skin->ReleaseImages();
  // From here SkinGetImage() gives null, and as the attempt stays recorded, LoadSkinPlugin() does
  // not load again.
  holder().skin = nullptr;
}
const QImage* SkinGetImage(const char* name) { return holder().skin ? holder().skin->GetImage(name) : nullptr; }

// Cuts the last four characters as the extension: "12.png" gives key 12, and a name without a
// leading number gives 0.
uint32_t ImageKeyFromFileName(const std::string& fileName) {
  if (fileName.size() < 4) return 0;
  const std::string stem = fileName.substr(0, fileName.size() - 4);
  if (strcasecmp(stem.c_str(), "Default") == 0) return kDefaultImageKey;
  // The picture numbers are plain decimals; the C locale keeps "12.5" 12
  // whatever the user's locale says.
  const double v = std::strtod(stem.c_str(), nullptr);
  // Written as a negation so that NaN fails too; the largest key is 4294967295.
  if (!(v >= 0 && v < 4294967296.0)) return 0;
  return uint32_t(v);
}

void ReleaseImagePacks() {
  ImageCaches& c = caches();
  for (int i = 0; i < 2; ++i) {
    c.cache[i].clear();
    std::error_code ec;
    // The folder is empty until a load has set it, and then there is nothing to delete.
    if (!c.folders[i].empty()) fs::remove_all(c.folders[i], ec);
  }
}

void LoadImagePacks(const fs::path& programFolder, const fs::path& updateDataFolder) {
  ReleaseImagePacks();
  ImageCaches& c = caches();
  const char* packs[2] = {"VelmoraWatch1.rs", "VelmoraWatch2.rs"};
  for (int i = 0; i < 2; ++i) {
    c.folders[i] = updateDataFolder / "images" / std::to_string(i);
    std::error_code ec;
    // Clears what an earlier run may have left, so old pictures do not mix with the new pack.
    fs::remove_all(c.folders[i], ec);
    fs::create_directories(c.folders[i], ec);
    // A missing or damaged pack leaves its cache empty; the lists fall back.
    ExtractResourcePack(programFolder / packs[i], c.folders[i]);
    for (auto it = fs::directory_iterator(c.folders[i], ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      QImage image(QString::fromStdString(it->path().string()));
      if (image.isNull()) continue;
      // A later picture with the same key replaces the earlier one.
      c.cache[i][ImageKeyFromFileName(it->path().filename().string())] = std::move(image);
    }
  }
}

void LoadImagePacks() {
  const std::string data = GetUpdateDataFolder();
  if (data.empty()) return;  // nowhere safe to unpack: no pictures
  LoadImagePacks(velmora::programFolder(), fs::path(data));
}

// Looks in the first pack only, then falls back to its Default picture, and gives null when that
// is missing too.
const QImage* GetSkinImage(uint32_t key) {
  auto& cache = caches().cache[0];
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.find(kDefaultImageKey);
  return it == cache.end() ? nullptr : &it->second;
}

size_t ImageCacheSize(int cache) { return cache == 0 || cache == 1 ? caches().cache[cache].size() : 0; }

}  // namespace velmora::update::ui
