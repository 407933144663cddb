/*
 * Lets the user edit the address and user name of a service and stores them only after a login
 * with them has succeeded. The constructor fills the fields from the core's current settings, and
 * the checkbox decides whether they can be edited. Pressing OK leads to accept(), which either
 * turns saving off or runs the injected checkLogin function and passes the result to the core. A
 * refused login keeps the dialog open.
 */
#include "hostui/fleet_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "hostcore/fleet_client.h"
#include "modkit/lang_text.h"
#include "modkit_ui/lang_translate.h"
#include "hostui/prompter.h"
#include "platform/text.h"

namespace hostui {

namespace {
constexpr int kDialogId = 5013;
}

FleetDialogServices DefaultFleetDialogServices(const HostContext&) {
  FleetDialogServices s;
  // The login check is a replaceable function, so the dialog itself never calls the client
  // directly. This default captures nothing and forwards to CheckFleetLogin.
  s.checkLogin = [](const std::string& url, const std::string& user, const std::string& password,
                    const HttpsSettings& security, std::string* why) {
    return hostcore::CheckFleetLogin(url, user, password, security, nullptr, nullptr, why);
  };
  return s;
}

FleetServiceDialog::FleetServiceDialog(QWidget* main, HostContext& ctx, FleetDialogServices services)
    : QDialog(main), ctx_(ctx), services_(std::move(services)) {
  // A copy taken once: the fields show the settings as they were when the dialog was built.
  const hostcore::FleetSettings fleet = ctx.core().Fleet();
  setWindowTitle("Tendwell Service");
  auto* layout = new QVBoxLayout(this);
  save_ = new QCheckBox("Save to database", this);
  save_->setProperty(modkit_ui::kControlIdProperty, 1070);
  layout->addWidget(save_);
  auto* urlLabel = new QLabel("Tendwell Service URL", this);
  urlLabel->setProperty(modkit_ui::kControlIdProperty, 1066);
  layout->addWidget(urlLabel);
  url_ = new QLineEdit(QString::fromStdString(fleet.serviceUrl), this);
  url_->setProperty(modkit_ui::kControlIdProperty, 1026);
  url_->setMaxLength(1023);
  layout->addWidget(url_);
  auto* group = new QGroupBox("User authentication", this);
  group->setProperty(modkit_ui::kControlIdProperty, 1069);
  auto* form = new QFormLayout(group);
  auto* userLabel = new QLabel("User Name", group);
  userLabel->setProperty(modkit_ui::kControlIdProperty, 1067);
  userLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  user_ = new QLineEdit(QString::fromStdString(fleet.userName), group);
  user_->setProperty(modkit_ui::kControlIdProperty, 1027);
  user_->setMaxLength(511);
  auto* pwLabel = new QLabel("Password", group);
  pwLabel->setProperty(modkit_ui::kControlIdProperty, 1068);
  pwLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  password_ = new QLineEdit(group);
  password_->setProperty(modkit_ui::kControlIdProperty, 1010);
  password_->setEchoMode(QLineEdit::Password);
  password_->setMaxLength(511);
  form->addRow(userLabel, user_);
  form->addRow(pwLabel, password_);
  layout->addWidget(group);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setProperty(modkit_ui::kControlIdProperty, 1);
  buttons->button(QDialogButtonBox::Cancel)->setProperty(modkit_ui::kControlIdProperty, 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &FleetServiceDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Runs after the widgets exist and carry their control ids, and before the size is taken from
  // sizeHint().
  modkit_ui::TranslateDialog(this, kDialogId, ctx.paths().langFile, ctx.settings.languageId, true);
  // Set before toggled is connected, so this does not trigger updateEnabling(). The explicit call
  // below sets the initial state, which is also needed because an unticked box set to false emits
  // no signal.
  save_->setChecked(fleet.saveToDatabase != 0);
  connect(save_, &QCheckBox::toggled, this, &FleetServiceDialog::updateEnabling);
  updateEnabling();
  resize(380, sizeHint().height());
  // Centred across the main window, with a third of the spare height above. For a window at (100,
  // 50) of 1000 x 800 and a dialog of 380 x 260 this gives x = 100 + 310 and y = 50 + 180.
  if (main) {
    QRect m = main->geometry();
    move(m.left() + (m.width() - width()) / 2, m.top() + (m.height() - height()) / 3);
  }
}

void FleetServiceDialog::updateEnabling() {
  bool on = save_->isChecked();
  url_->setEnabled(on);
  user_->setEnabled(on);
  password_->setEnabled(on);
}

void FleetServiceDialog::accept() {
  hostcore::HostCore& core = ctx_.core();
  // With the box clear there is no login check, and whatever stands in the fields is dropped.
  if (!save_->isChecked()) {
    core.TurnFleetSavingOff();
    QDialog::accept();
    return;
  }
  // The fields limit characters, but these strings are UTF-8, where one character may take several
  // bytes: 511 two-byte letters make 1022 bytes. Hence the second limit, in bytes.
  const std::string user = velmora::cutToBytes(user_->text().toStdString(), 512);
  std::string password = velmora::cutToBytes(password_->text().toStdString(), 512);
  const std::string url = velmora::cutToBytes(url_->text().toStdString(), 1024);
  // Starts from the stored security settings and replaces only the HTTPS value, which follows from
  // the URL. The same object is used for the check and then stored, so what is saved is what was
  // tried.
  HttpsSettings security = core.Fleet().https;
  security.HTTPS = hostcore::HttpsByteForUrl(url);
  std::string why;
  // A missing checkLogin counts as a refusal; why then stays empty and only the general text is
  // shown.
  bool accepted = services_.checkLogin && services_.checkLogin(url, user, password, security, &why);
  // Done before the result is looked at, so both outcomes pass through it.
  std::fill(password.begin(), password.end(), '\0');
  if (!accepted) {
    const auto& lang = ctx_.paths().langFile;
    int lid = ctx_.settings.languageId;
    std::string text = modkit::ReadLangString(lang, lid, "main", "str_failtologin", "Failed to login.", 64);
    // A login that never reached the service (a CA file that cannot be
    // read, a certificate, no answer in time) says so under the text: the
    // user's entries are not what is wrong then.
    if (!why.empty()) text += "\n" + why;
    ShowMessage(this, QString::fromStdString(text),
                QString::fromStdString(modkit::ReadLangString(lang, lid, "main", "msgbox_error", "ERROR", 20)),
                PromptIcon::Error);
    return;  // stays open with the entries as typed
  }
  // The password is never kept: the service asks for it at each login.
  core.AcceptFleetSettings(url, user, security);
  QDialog::accept();
}

}  // namespace hostui
