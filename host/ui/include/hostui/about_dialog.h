#pragma once
// The About dialog: the supported instruments and the installed modules of
// the suite with their file versions.
#include <QDialog>

#include <filesystem>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QTabWidget;
class QTreeWidget;

namespace hostui {

class MainWindow;

// A program or plug-in of ours carries the text "VelmoraFileVersion:"
// followed by its version (a digit first). The version text behind the marker in the file's bytes; "?" when the file
// has none or cannot be read.
std::string FileVersionOf(const std::filesystem::path& file);

struct ModuleListEntry {
  std::string name;
  std::string version;
  bool program = false;
};
struct ModuleList {
  std::string softwareName;  // of the last package that names one
  std::vector<ModuleListEntry> entries;
};

class AboutDialog : public QDialog {
  Q_OBJECT
public:
  explicit AboutDialog(MainWindow* main);

  QTabWidget* tabs() const { return tabs_; }
  QTreeWidget* moduleList() const { return modules_; }
  QTreeWidget* instrumentList() const { return instruments_; }
  QLabel* productLabel() const { return product_; }

private:
  QString text(const char* key, const char* dflt) const;
  MainWindow* main_;
  QTabWidget* tabs_;
  QTreeWidget* modules_;
  QTreeWidget* instruments_;
  QLabel* product_;
};

// The modules named by version.tpf and the packages of "Additional/".
ModuleList ReadModuleList(const std::function<std::optional<std::string>(const std::filesystem::path&, const std::string&)>& reader,
                          const std::filesystem::path& programFolder);

std::unique_ptr<QDialog> MakeAboutDialog(MainWindow* main);

}  // namespace hostui
