// The plug-in's two C exports; the skin object lives as long as the library.
#include "platform/folders.h"
#include "skin_info_impl.h"

namespace {
velmora::skin::CSkinInfo& theSkin() {
  // The folder of the running program, not of this library: skins ship
  // beside the update program.
  static velmora::skin::CSkinInfo skin([] {
    std::string folder = velmora::programFolder().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
  }());
  return skin;
}
}  // namespace

extern "C" __attribute__((visibility("default"))) velmora::skin::ISkinInfo* CreateSkinInfoInterface() {
  return &theSkin();
}

extern "C" __attribute__((visibility("default"))) int GetSkinInterfaceVersion() { return 0; }
