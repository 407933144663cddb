#pragma once
// The one skin object of the plug-in; a class of its own so the tests can
// give it a program folder of their making.
#include <map>
#include <memory>
#include <string>

#include "skinmeta/skin_info.h"

namespace velmora::skin {

class CSkinInfo final : public ISkinInfo {
public:
  // programFolder ends with '/'.
  explicit CSkinInfo(std::string programFolder);
  ~CSkinInfo();

  int LoadSkin(const char* name) override;
  int LoadDefaultSkin() override;
  void ReleaseImages() override;
  const QImage* GetImage(const char* name) override;

  const std::string& currentPath() const { return current_; }
  const std::string& defaultPath() const { return default_; }

private:
  std::string folder_;
  std::string current_;
  std::string default_;
  // Null: an entry that a skin change left without image; the next GetImage
  // fills it again.
  std::map<std::string, std::unique_ptr<QImage>> cache_;
};

// The archive's image of that name, decoded; null when the archive lacks it.
// Bytes that do not decode still give an image, a null QImage, as the
// callers check isNull() where they draw.
std::unique_ptr<QImage> LoadImageFromArchive(const std::string& archivePath, const std::string& name);
std::string TrimBlanks(const std::string& text);

}  // namespace velmora::skin
