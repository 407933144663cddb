// velmora-update: settings, the single instance, the skin and the image
// packs, then the main dialog until it closes.
#include <QApplication>

#include <cstdio>
#include <filesystem>

#include "platform/folders.h"
#include "platform/registry_store.h"
#include "update_engine/app_settings.h"
#include "update_engine/products.h"
#include "update_engine/thread_job.h"
#include "update_ui/main_dialog.h"
#include "update_ui/skin_access.h"
#include "update_ui/ui_texts.h"

using namespace velmora::update;
using namespace velmora::update::ui;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  AppSettings settings;
  SingleInstanceGuard guard;
  // A second start has asked the first to come forward; a failure ends
  // silently.
  if (StartEngine(settings, guard) != SingleInstanceGuard::kFirst) return 0;

  Prompter prompter;
  const std::filesystem::path folder = velmora::programFolder();
  std::error_code ec;
  // An installed suite carries its product records beside the program: the
  // first start of each user (and the first after a new installation)
  // records them, as the installer of a single-user system would have.
  {
    velmora::RegistryStore store(velmora::RegistryStore::defaultPath());
    std::string why;
    if (!velmora::RegisterProductsOfThisInstallation(folder, store, &why))
      std::fprintf(stderr, "velmora-update: %s\n", why.c_str());
  }
  if (!std::filesystem::exists(folder / kSkinPluginFile, ec)) {
    prompter.Ask(nullptr, std::string("load ") + kSkinPluginFile + " fail", kWindowTitle, PromptIcon::Error,
                 PromptButtons::Ok);
    return 1;
  }
  if (!LoadSkinPlugin(folder) || (!SkinLoad("default") && !SkinLoadDefault())) {
    prompter.Ask(nullptr, "load image file.", kWindowTitle, PromptIcon::Error, PromptButtons::Ok);
    return 1;
  }
  LoadImagePacks();

  {
    DialogOptions options;
    options.guard = &guard;
    CtestUIDlg dialog(std::move(options));
    dialog.exec();
  }
  // A job the window let go of may still be inside a network call that has
  // its own deadline; nothing it uses (the settings table, the fleet sender,
  // the skin) goes away before it has ended.
  CThreadJob::ShutdownAll();
  FleetSender::instance().Clear();
  SkinRelease();
  ReleaseImagePacks();
  return 0;
}
