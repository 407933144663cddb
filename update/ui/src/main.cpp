// velmora-update: settings, the single instance, the skin and the image
// packs, then the main dialog until it closes.
#include <QApplication>

#include <filesystem>

#include "platform/folders.h"
#include "update_engine/app_settings.h"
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
  FleetSender::instance().Clear();
  SkinRelease();
  ReleaseImagePacks();
  CThreadJob::ShutdownAll(std::chrono::seconds(10));
  return 0;
}
