#pragma once
// What the ten C exports of a module plug-in have in common. The exports
// themselves stay in each module, since the host looks them up by name;
// they call these for the parts every module does alike.
#include <QPainter>
#include <QWidget>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <utility>

#include "corehelp/dxb_header.h"
#include "corehelp/input_module_data.h"

namespace modkit_ui {

// The button caption in the host's fixed field: cut to fit, always ended.
void SetModuleName(std::span<char16_t> field, const std::string& caption);

// SetModuleParameter: the host's link header is kept in `kept` (none yet:
// nullptr), unless the host passed the module's own copy. 0 for no header,
// else 1, as the host expects.
int TakeLinkHeader(const DxbHeader* header, DxbHeader* kept);

// The language file the host assigns to the module this code is linked
// into; false (and `file` untouched) when there is none.
bool ModuleLanguageFile(const InputModuleData& record, std::filesystem::path& file);

// The module's language file and index from its host record.
template <class Module>
void LoadModuleLanguage(Module& m) {
  ModuleLanguageFile(m.record, m.languageFile);
  m.languageIndex = static_cast<int>(m.record.languageId);
}

// The module library this code is linked into (resolved, where it can be).
std::filesystem::path ModuleFile();

// The module's window in the host's container: hidden until the host shows
// it, filling the container. The container is the last constructor argument.
template <class Window, class... Args>
Window* MakeModuleWindow(QWidget* container, Args&&... args) {
  auto* w = new Window(std::forward<Args>(args)..., container);
  w->hide();
  if (container) w->setGeometry(container->rect());
  return w;
}

// InitModule: a fresh module in `module`, holding the host's record and
// its language. The host keeps a freed module mapped, so nothing of an
// earlier load may survive; the caller has let the old window go first.
template <class Module>
Module& FreshModule(const InputModuleData& data, std::unique_ptr<Module>& module) {
  auto fresh = std::make_unique<Module>();
  fresh->record = data;
  module = std::move(fresh);
  LoadModuleLanguage(*module);
  return *module;
}

// FreshModule, and its window, made from the module alone, in the host's
// container.
template <class Window, class Module>
Window* OpenFreshModule(const InputModuleData& data, std::unique_ptr<Module>& module) {
  Module& m = FreshModule(data, module);
  return MakeModuleWindow<Window>(m.record.hostWindow, m);
}

// AboutToShow of a module whose first showing downloads from the
// instrument: 1 once the download went through, else 0 after the link's
// error box. A window retired meanwhile (the module was unloaded under its
// dialog) shows nothing more.
template <class Window>
int ShowAfterFirstDownload(Window& window) {
  const int r = window.RunDialog(false);
  if (window.Lifetime().Retired()) return 0;  // freed once back in the loop
  if (r != 0) {
    window.ShowLinkErrorMessage(r);
    return 0;
  }
  return 1;
}

// The picture of the module's button, the PNG resource 11120 the host asks
// for through FindModuleResource: `draw` paints it once on a transparent
// 48x48 image; later calls hand out the same bytes.
class ButtonPicture {
 public:
  using Draw = void (*)(QPainter&);
  explicit ButtonPicture(Draw draw) : draw_(draw) {}
  const unsigned char* Find(const char* type, int id, std::size_t* size);

 private:
  Draw draw_;
  QByteArray png_;
};

}  // namespace modkit_ui
