#pragma once
// What a datalog transfer asks of the window while it runs on the progress
// dialog's worker: progress and status in the order given, the two change
// notices, and the window work of the raw-file copies. The implementation
// answers each on the UI thread; the ones with an answer block the worker
// until it is given.
#include <filesystem>
#include <optional>
#include <string>

namespace logbook::download {

class DownloadSink {
public:
  virtual ~DownloadSink() = default;
  virtual void SetProgressPos(double position) = 0;  // 0..1000
  virtual void SetProgressText(const std::u16string& text) = 0;
  // The kept model changed: the host marks its project changed (2668).
  virtual void ContentModified() = 0;
  // The module window refreshes its views from the kept model (1155).
  virtual void DataChanged() = 0;
  // The raw file to open in mode 6; nothing when the user cancelled.
  virtual std::optional<std::filesystem::path> PickRawFile() = 0;
  // A copy or raw file could not be written or read; `error` is the
  // system's description.
  virtual void ReportFileError(const std::filesystem::path& path, const std::string& error) = 0;
  // A raw dump was saved: show it in a file manager.
  virtual void ShowSavedFile(const std::filesystem::path& path) = 0;
};

// A sink that drops everything and picks no file: for runs nobody watches.
class NullDownloadSink : public DownloadSink {
public:
  void SetProgressPos(double) override {}
  void SetProgressText(const std::u16string&) override {}
  void ContentModified() override {}
  void DataChanged() override {}
  std::optional<std::filesystem::path> PickRawFile() override { return std::nullopt; }
  void ReportFileError(const std::filesystem::path&, const std::string&) override {}
  void ShowSavedFile(const std::filesystem::path&) override {}
};

// Opens a file manager on the file's folder with the file selected (the
// desktop's FileManager1 ShowItems over D-Bus), else on the folder alone.
// Returns false when neither could be started. Waits at most two seconds
// for the desktop's answer, never for the window itself.
bool ShowInFileManager(const std::filesystem::path& file);

}  // namespace logbook::download
