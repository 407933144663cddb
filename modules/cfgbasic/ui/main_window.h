#pragma once
// The module's main window: the instrument header band, the six command
// buttons, the page tree beside the page client and the summary on the
// tree's root. It draws and forwards; what it decides lives in
// cfgbasic_core, what it runs in CfgbasicModule.
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "cfgbasic/pages.h"

namespace config_controls_qt {
class VelConfigTree;
class VelControlClient;
class VelFlatButton;
}  // namespace config_controls_qt
namespace modkit_ui {
class CReportCtrl;
}
class QTreeWidgetItem;

namespace cfgbasic_ui {

// The command ids of the six buttons, and the print command of the summary.
inline constexpr int kCmdGet = 11400, kCmdSet = 11401, kCmdDownload = 11402, kCmdUpload = 11403,
                     kCmdPrint = 11404, kCmdConfigAll = 11405, kCmdExport = 11407;

// The window's own messages.
inline constexpr unsigned WM_CONFIG_EXPAND_TREE = 2142;
inline constexpr unsigned MSG_ITEM_RANGE_ERROR = 2625;
inline constexpr unsigned MSG_ITEM_SELECT_ERROR = 2626;

// Texts of the "main" section: key and built-in default.
using MainText = std::function<QString(const char* key, const char* defaultText, size_t length)>;

class CVelDllMain : public QWidget {
  Q_OBJECT
public:
  CVelDllMain(QWidget* container, MainText texts);
  ~CVelDllMain() override;

  config_controls_qt::VelConfigTree* Tree() const { return tree_; }
  config_controls_qt::VelControlClient* Client() const { return client_; }
  modkit_ui::CReportCtrl* Report() const { return report_; }
  config_controls_qt::VelFlatButton* Button(int command) const;
  // The owner of every message box: the host main window.
  QWidget* HostMain() const;

  void Attach(cfgbasic::CfgbasicContext* ctx);
  void BuildTree(const cfgbasic::PageModel& model);
  void UpdateAccessButtons();
  // The summary text into the summary view.
  void ShowConfigSummary(const std::string& text);
  // Prints (true) or previews the summary on the host's printer.
  void PrintConfigSummary(bool print);
  // Selects the page of an item in the tree.
  void SelectPageOf(int itemId);

  // What the command buttons run and what a page edit asks; the module
  // sets them.
  std::function<void(int command)> onCommand;
  std::function<void(int controlId)> onPageControlChanged;
  // A message box; the module answers it in tests' harnesses the same way.
  int ErrorBox(const QString& text);
  // The item tables refused a control's text: the rule that refused it
  // (with the bounds of the field when the page gave none) is kept for the
  // range box, which the posted message shows once the refusing read ends.
  void PostRangeError(int controlId, const cfgbasic::RangeDef& rule);

protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

private:
  void OnTreeSelection(QTreeWidgetItem* item);
  void ExpandTreeOnce();
  void OnRangeError(int controlId);

  MainText text_;
  cfgbasic::CfgbasicContext* ctx_ = nullptr;
  config_controls_qt::VelConfigTree* tree_;
  config_controls_qt::VelControlClient* client_;
  modkit_ui::CReportCtrl* report_;
  std::vector<config_controls_qt::VelFlatButton*> buttons_;
  QPixmap picture_, badge_;
  QString snText_, modelText_;
  bool expanded_ = false;
  std::map<int, cfgbasic::RangeDef> refusedRules_;
};

}  // namespace cfgbasic_ui
