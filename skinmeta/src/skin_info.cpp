/*
 * Serves images by name from the current skin's archive, falls back to the default skin's, and
 * caches them under the trimmed name. GetImage fills the cache on demand. LoadSkin switches
 * archives and refreshes the names already cached, so they follow the new skin, and ReleaseImages
 * empties the cache.
 */
#include <filesystem>

#include "skin_info_impl.h"
#include "skinmeta/skin_zip.h"

namespace velmora::skin {

std::string TrimBlanks(const std::string& text) {
  const char* blanks = " \t\r\n\v\f";
  const size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Null means the entry could not be read; bytes that do not decode give a non-null pointer to a
// null QImage.
std::unique_ptr<QImage> LoadImageFromArchive(const std::string& archivePath, const std::string& name) {
  auto bytes = ReadSkinEntry(archivePath, name);
  if (!bytes) return nullptr;
  auto image = std::make_unique<QImage>(
      QImage::fromData(reinterpret_cast<const uchar*>(bytes->data()), int(bytes->size())));
  return image;
}

CSkinInfo::CSkinInfo(std::string programFolder) : folder_(std::move(programFolder)) {
  default_ = TrimBlanks(folder_ + "skin/default/default.ui");
  current_ = default_;
}

CSkinInfo::~CSkinInfo() = default;

int CSkinInfo::LoadSkin(const char* name) {
  // Both archives must exist before anything changes, so a failed call keeps the current skin and
  // cache.
  std::error_code ec;
  if (!std::filesystem::exists(default_, ec)) return 0;
  const std::string n = name ? name : "";
  const std::string path = TrimBlanks(folder_ + "skin/" + n + "/" + n + ".ui");
  if (!std::filesystem::exists(path, ec)) return 0;
  if (path == current_) return 1;
  const std::string old = current_;
  current_ = path;
  if (path == default_) {
    // Back to the default skin: what the old skin gave is taken from the
    // default archive again (or left empty for the next GetImage).
    for (auto& [key, image] : cache_) {
      if (!image || !ReadSkinEntry(old, key)) continue;
      image = LoadImageFromArchive(default_, key);
    }
    return 1;
  }
  // Images of the old skin go first; otherwise names the new skin lacks would keep them instead of
  // falling back to the default.
  if (old != default_) {
    for (auto& [key, image] : cache_)
      if (image && ReadSkinEntry(old, key)) image.reset();
  }
  for (auto& [key, image] : cache_) {
    if (auto fresh = LoadImageFromArchive(path, key)) image = std::move(fresh);
    else if (!image) image = LoadImageFromArchive(default_, key);
  }
  return 1;
}

int CSkinInfo::LoadDefaultSkin() { return LoadSkin("default"); }

void CSkinInfo::ReleaseImages() { cache_.clear(); }

const QImage* CSkinInfo::GetImage(const char* name) {
  const std::string key = TrimBlanks(name ? name : "");
  auto it = cache_.find(key);
  // An empty slot left by LoadSkin counts as a miss and is looked up again.
  if (it != cache_.end() && it->second) return it->second.get();
  std::unique_ptr<QImage> image;
  if (current_ != default_) image = LoadImageFromArchive(current_, key);
  if (!image) image = LoadImageFromArchive(default_, key);
  // Found nowhere: the caller draws without it rather than the process
  // ending under the user's hands.
  if (!image) return nullptr;
  // Moving the unique_ptr leaves the QImage where it is, so this pointer stays valid.
  const QImage* result = image.get();
  cache_[key] = std::move(image);
  return result;
}

}  // namespace velmora::skin
