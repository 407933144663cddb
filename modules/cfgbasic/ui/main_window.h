#pragma once
// The module's main window: the instrument header band, the six command
// buttons, the page tree beside the page client. It draws and forwards;
// what it decides lives in cfgbasic_core.
#include <QWidget>
#include <functional>
#include <vector>

#include "cfgbasic/pages.h"

namespace config_controls_qt {
class VelConfigTree;
class VelControlClient;
class VelFlatButton;
}  // namespace config_controls_qt
class QTreeWidgetItem;

namespace cfgbasic_ui {

// The command ids of the six buttons.
inline constexpr int kCmdGet = 11400, kCmdSet = 11401, kCmdDownload = 11402, kCmdUpload = 11403,
                     kCmdConfigAll = 11405, kCmdExport = 11407;

class CVelDllMain : public QWidget {
  Q_OBJECT
public:
  explicit CVelDllMain(QWidget* container);
  ~CVelDllMain() override;

  config_controls_qt::VelConfigTree* Tree() const { return tree_; }
  config_controls_qt::VelControlClient* Client() const { return client_; }
  config_controls_qt::VelFlatButton* Button(int command) const;
  QWidget* HostMain() const;

  void Attach(cfgbasic::CfgbasicContext* ctx) { ctx_ = ctx; }
  void BuildTree(const cfgbasic::PageModel& model);
  void UpdateAccessButtons();
  // What the command buttons run; the module sets them.
  std::function<void(int command)> onCommand;

protected:
  // The header band: the instrument's name and serial above the buttons.
  void paintEvent(QPaintEvent* e) override;

private:
  void OnTreeSelection(QTreeWidgetItem* item);

  cfgbasic::CfgbasicContext* ctx_ = nullptr;
  config_controls_qt::VelConfigTree* tree_;
  config_controls_qt::VelControlClient* client_;
  std::vector<config_controls_qt::VelFlatButton*> buttons_;
};

}  // namespace cfgbasic_ui
