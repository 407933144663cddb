#pragma once
// The module's main window: the instrument header, the six command buttons,
// the page tree beside the page client, and the summary. It draws and
// forwards; what it decides is in cfgpro_core (module_rules.h,
// user_messages.h).
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "cfgpro/context.h"
#include "cfgpro/sensor_tree.h"
#include "cfgpro/module_rules.h"
#include "cfgpro/ui_bridge.h"
#include "cfgpro/user_messages.h"

namespace config_controls_qt {
class VelConfigTree;
class VelControlClient;
class VelFlatButton;
}  // namespace config_controls_qt
namespace modkit_ui {
class CReportCtrl;
}
class QTreeWidgetItem;

namespace cfgpro_shell {

class CVelDllMain : public QWidget {
  Q_OBJECT
public:
  CVelDllMain(const cfgpro::ModuleTexts& texts, QWidget* container);
  ~CVelDllMain() override;

  config_controls_qt::VelConfigTree* Tree() const { return tree_; }
  config_controls_qt::VelControlClient* Client() const { return client_; }
  modkit_ui::CReportCtrl* Report() const { return report_; }
  config_controls_qt::VelFlatButton* Button(int command) const;

  // The context exists once the page client does (its view drives it).
  void Attach(cfgpro::CfgproContext* ctx);
  // Fills the tree from the page model.
  void BuildTree();
  // The sensor and gas pages and the sensor labels for the record's lists.
  void ShowSensors(const cfgpro::CModuleData& data);
  void UpdateAccessButtons();
  void UpdatePageButtons(int pageId);
  bool PageCanBeWritten(int pageId) const;
  void ApplyPageEdits(int pageId, int context);
  void RefreshSummary();
  std::string BuildSummaryText();
  // The owner of every message box: the host main window.
  QWidget* HostMain() const;
  int ShowResultMessage(int code);
  // The long transfers, run by a worker under the progress dialog; the
  // dialog's result (518 when the user stopped it).
  enum class Transfer { DownloadAll, UploadAll, WirelessWrite };
  int RunTransfer(Transfer what, bool precommands, bool otherInstrument);
  // Stops a transfer under way and waits for its worker, so that the
  // context it works on can go.
  void StopTransfer();
  // Set while a communication thread runs: edits are ignored.
  bool commBusy = false;
  QString ProposedExportName(int year, int month, int day) const;
  // A command the road asked for, after its operation ended.
  void PostedCommand(int command) { OnCommand(command, 0); }

protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void showEvent(QShowEvent* e) override;

private:
  void OnTreeSelection(QTreeWidgetItem* item);
  void OnPageControlChanged(int id, int code);
  void OnCommand(int command, int lParam);
  void OnItemMessage(int message, int id, qintptr value);
  void ExpandTreeOnce();
  // What the road may do to the windows, through the given bridge.
  cfgpro::RoadUi MakeRoadUi(cfgpro::UiBridge& bridge);
  int AskRoadQuestion(cfgpro::RoadQuestion q);
  bool OnWirelessPage() const;
  // A short operation on the window thread with a wait cursor.
  int RunPageOperation(int command, int lParam);
  void ExportSummary();

  cfgpro::ModuleTexts texts_;
  cfgpro::CfgproContext* ctx_ = nullptr;
  config_controls_qt::VelConfigTree* tree_;
  config_controls_qt::VelControlClient* client_;
  modkit_ui::CReportCtrl* report_;
  std::vector<config_controls_qt::VelFlatButton*> buttons_;
  QPixmap instrumentImage_, badgeImage_;
  bool firstShow_ = true;
  // Tree items by the node numbers the page model and its item map use;
  // items put back later get the next numbers.
  std::vector<QTreeWidgetItem*> nodeItems_;
  cfgpro::SensorTreeState sensorTree_;
  QPointer<QWidget> activeDialog_;
};

}  // namespace cfgpro_shell
