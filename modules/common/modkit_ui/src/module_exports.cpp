#include "modkit_ui/module_exports.h"

#include <dlfcn.h>

#include <QBuffer>
#include <QImage>

#include <algorithm>
#include <cstring>

#include "platform/text.h"

namespace modkit_ui {

namespace fs = std::filesystem;

namespace {
// An address inside the module library this code is linked into. Internal,
// so that no other library's copy of the kit can stand in for it.
void Anchor() {}
}  // namespace

void SetModuleName(std::span<char16_t> field, const std::string& caption) {
  if (field.empty()) return;
  const std::u16string wide = velmora::utf8ToUtf16(caption);
  std::fill(field.begin(), field.end(), u'\0');
  std::copy_n(wide.begin(), std::min(wide.size(), field.size() - 1), field.begin());
}

int TakeLinkHeader(const DxbHeader* header, DxbHeader* kept) {
  if (!header) return 0;
  if (kept && header != kept) *kept = *header;
  return 1;
}

bool ModuleLanguageFile(const InputModuleData& record, fs::path& file) {
  // This code is linked into the module, so its own address names the
  // module's library and with it the language file's name.
  char16_t buffer[1024] = {};
  if (!InputModuleData_GetLanguageIni(&record, buffer, 1024, reinterpret_cast<const void*>(&Anchor)))
    return false;
  file = velmora::utf16ToUtf8(buffer);
  return true;
}

fs::path ModuleFile() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&Anchor), &info) && info.dli_fname) {
    std::error_code ec;
    fs::path p = fs::weakly_canonical(info.dli_fname, ec);
    return ec ? fs::path(info.dli_fname) : p;
  }
  return {};
}

const unsigned char* ButtonPicture::Find(const char* type, int id, std::size_t* size) {
  if (!type || std::strcmp(type, "PNG") != 0 || id != 11120 || !size) return nullptr;
  if (png_.isEmpty()) {
    QImage img(48, 48, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    draw_(p);
    p.end();
    QBuffer buffer(&png_);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "PNG");
  }
  *size = static_cast<std::size_t>(png_.size());
  return reinterpret_cast<const unsigned char*>(png_.constData());
}

}  // namespace modkit_ui
