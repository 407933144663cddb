#pragma once
// Where the lists get their pictures: named skin images from the skin
// plug-in beside the program, and instrument pictures by number from the two
// image packs, unpacked at start-up into the program's data folder.
#include <QImage>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora::skin {
class ISkinInfo;
}

namespace velmora::update::ui {

// The plug-in's file, beside the program.
inline constexpr char kSkinPluginFile[] = "skinmeta.so";

// Loads the plug-in from the folder (first call only; the library stays
// loaded). False when it is missing or lacks its export.
bool LoadSkinPlugin(const std::filesystem::path& programFolder);
bool HasSkinPlugin();
int SkinLoad(const char* name);
int SkinLoadDefault();
// The plug-in's images are released and the interface forgotten.
void SkinRelease();
// Null without the plug-in or when no skin has the image.
const QImage* SkinGetImage(const char* name);

inline constexpr uint32_t kDefaultImageKey = 0xFFFF;
// "12.png" -> 12, "Default.PNG" -> 0xFFFF: the name without its last four
// characters, read as a decimal number.
uint32_t ImageKeyFromFileName(const std::string& fileName);

// pack 1 "VelmoraWatch1.rs" -> <data>/images/0 (cache 0), pack 2 -> images/1.
void LoadImagePacks(const std::filesystem::path& programFolder, const std::filesystem::path& updateDataFolder);
void LoadImagePacks();  // the program's folder and the update data folder
void ReleaseImagePacks();
// Cache 0: the key's picture, else "Default", else null.
const QImage* GetSkinImage(uint32_t key);
size_t ImageCacheSize(int cache);

}  // namespace velmora::update::ui
