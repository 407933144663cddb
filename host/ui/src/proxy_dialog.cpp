/*
 * Shows the proxy settings in a dialog over a model and carries accepted changes into the host's
 * settings. InstallProxyDialog registers the runner that builds, translates and runs the dialog.
 * While it is open, the check boxes go into the model at each click, because the model decides
 * which controls are enabled; the text fields follow only in accept(). EditProxySettings reads the
 * stored settings first, and writes and applies them only after the edit succeeds.
 */
#include "hostui/proxy_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "modkit_ui/lang_translate.h"

namespace hostui {

using namespace velmora::web;

namespace {

QLabel* rightLabel(const QString& text, int id, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  l->setProperty(modkit_ui::kControlIdProperty, id);
  return l;
}

QLineEdit* edit(const std::string& text, int id, int maxLength, QWidget* parent) {
  auto* e = new QLineEdit(QString::fromStdString(text), parent);
  // The limit also shortens a text that is already in the field, so an overlong stored value is
  // shown cut.
  e->setMaxLength(maxLength);
  e->setProperty(modkit_ui::kControlIdProperty, id);
  return e;
}

}  // namespace

ProxyDialog::ProxyDialog(QWidget* parent, ProxyDialogModel& model) : QDialog(parent), model_(model) {
  setWindowTitle("Proxy Server");
  auto* layout = new QVBoxLayout(this);
  enableProxy_ = new QCheckBox("Enable Proxy Server", this);
  enableProxy_->setProperty(modkit_ui::kControlIdProperty, IDC_ENABLE_PROXY);
  enableProxy_->setChecked(model.enableProxy);
  layout->addWidget(enableProxy_);

  auto* form = new QFormLayout;
  address_ = edit(model.address, IDC_ADDRESS, 127, this);
  port_ = edit(model.portText, IDC_PORT, 5, this);
  // The pattern accepts empty text too; with the five-character limit the field holds at most
  // 99999.
  port_->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), port_));
  form->addRow(rightLabel("IP Address", IDC_ADDRESS_LABEL, this), address_);
  form->addRow(rightLabel("Port", IDC_PORT_LABEL, this), port_);
  layout->addLayout(form);

  enableAuth_ = new QCheckBox("Enable Authentication", this);
  enableAuth_->setProperty(modkit_ui::kControlIdProperty, IDC_ENABLE_AUTH);
  enableAuth_->setChecked(model.enableAuthentication);
  layout->addWidget(enableAuth_);
  auto* auth = new QFormLayout;
  user_ = edit(model.user, IDC_USER, 31, this);
  password_ = edit(model.password, IDC_PASSWORD, 31, this);
  password_->setEchoMode(QLineEdit::Password);
  auth->addRow(rightLabel("User Name", IDC_USER_LABEL, this), user_);
  auth->addRow(rightLabel("Password", IDC_PASSWORD_LABEL, this), password_);
  layout->addLayout(auth);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  // Ids 1 and 2 belong to the buttons, and updateEnabling() touches only ids above 2, so OK and
  // Cancel stay usable whatever the model says.
  buttons->button(QDialogButtonBox::Ok)->setProperty(modkit_ui::kControlIdProperty, 1);
  buttons->button(QDialogButtonBox::Cancel)->setProperty(modkit_ui::kControlIdProperty, 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  connect(enableProxy_, &QCheckBox::clicked, this, &ProxyDialog::updateEnabling);
  connect(enableAuth_, &QCheckBox::clicked, this, &ProxyDialog::updateEnabling);
  // The clicked signal comes from the user and not from setChecked(), so the first state has to be
  // set by hand.
  updateEnabling();
}

QWidget* ProxyDialog::control(int id) const {
  // A widget without the property reads as 0, so an id has to be non-zero to find a tagged
  // control.
  for (QWidget* w : findChildren<QWidget*>())
    if (w->property(modkit_ui::kControlIdProperty).toInt() == id) return w;
  return nullptr;
}

void ProxyDialog::updateEnabling() {
  // The model must know both boxes before isEnabled() is asked, since its answers rest on them.
  model_.enableProxy = enableProxy_->isChecked();
  model_.enableAuthentication = enableAuth_->isChecked();
  for (QWidget* w : findChildren<QWidget*>()) {
    QVariant id = w->property(modkit_ui::kControlIdProperty);
    if (id.isValid() && id.toInt() > 2) w->setEnabled(model_.isEnabled(id.toInt()));
  }
}

void ProxyDialog::accept() {
  model_.enableProxy = enableProxy_->isChecked();
  model_.enableAuthentication = enableAuth_->isChecked();
  model_.address = address_->text().toStdString();
  model_.portText = port_->text().toStdString();
  model_.user = user_->text().toStdString();
  model_.password = password_->text().toStdString();
  QDialog::accept();
}

void InstallProxyDialog(const std::filesystem::path& langFile, int languageIndex) {
  // The path and index are captured by value because the runner is called after this function has
  // returned.
  setProxyDialogRunner([langFile, languageIndex](HWND parent, ProxyDialogModel& model) {
    // The handle has to be a QWidget pointer or null; the cast checks nothing.
    ProxyDialog dlg(static_cast<QWidget*>(parent), model);
    // corehelp's dialog takes its texts from the host's language file, in
    // the section its dialog id names, as the host's own translated dialogs do.
    if (!langFile.empty()) modkit_ui::TranslateDialog(&dlg, IDD_PROXY_SERVER, langFile, languageIndex, true);
    return dlg.exec() == QDialog::Accepted;
  });
}

bool EditProxySettings(hostcore::HostCore& core, QWidget* parent) {
  void* client = core.webClient().handle;
  if (!client) return false;
  core.ReadProxySettings(core.proxySettings);
  // Leaving here skips both the write and the apply, so a cancelled edit does not reach the stored
  // settings.
  if (!Vel2Register_SetProxyServer(client, parent, &core.proxySettings)) return false;
  core.WriteProxySettings(core.proxySettings);
  core.ApplyProxySettings(core.proxySettings);
  return true;
}

}  // namespace hostui
