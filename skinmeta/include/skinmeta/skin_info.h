#pragma once
// The face of the skin plug-in: what the update program reaches through
// dlopen of "skinmeta.so" beside it. The slot order of ISkinInfo is part of
// the contract with the program and stays as it is.
#include <QImage>

namespace velmora::skin {

class ISkinInfo {
public:
  // name: a skin folder name (UTF-8); 1 when the skin is (now) current.
  virtual int LoadSkin(const char* name) = 0;
  virtual int LoadDefaultSkin() = 0;
  virtual void ReleaseImages() = 0;
  // An image by its name inside the skin ("List\\SoftManager_129.png");
  // owned by the plug-in, valid until ReleaseImages or a LoadSkin that
  // replaces it; null when no skin has it.
  virtual const QImage* GetImage(const char* name) = 0;

protected:
  ~ISkinInfo() = default;
};

}  // namespace velmora::skin

extern "C" {
using CreateSkinInfoInterfaceFn = velmora::skin::ISkinInfo* (*)();
using GetSkinInterfaceVersionFn = int (*)();
}
