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
#include "hostcore/ini_config.h"
#include "hostui/lang_text.h"
#include "hostui/prompter.h"
#include "platform/text.h"

namespace hostui {

namespace {
constexpr int kDialogId = 5013;
}

FleetDialogServices DefaultFleetDialogServices(const HostContext& ctx) {
  FleetDialogServices s;
  s.checkLogin = [](const std::string& url, const std::string& user, const std::string& password,
                    const HttpsSettings& security) {
    return hostcore::CheckFleetLogin(url, user, password, security);
  };
  std::string file = (ctx.paths().dataFolder / "Velmora Watch" / "VelmoraWatch.dat").string();
  s.store = [file](const std::string& section, const std::string& key, const std::string& value, bool save) {
    hostcore::IniConfig_SetString(file, section, key, value, save);
  };
  return s;
}

FleetServiceDialog::FleetServiceDialog(QWidget* main, HostContext& ctx, FleetDialogServices services)
    : QDialog(main), ctx_(ctx), services_(std::move(services)) {
  setWindowTitle("Tendwell Service");
  auto* layout = new QVBoxLayout(this);
  save_ = new QCheckBox("Save to database", this);
  save_->setProperty(kControlIdProperty, 1070);
  layout->addWidget(save_);
  auto* urlLabel = new QLabel("Tendwell Service URL", this);
  urlLabel->setProperty(kControlIdProperty, 1066);
  layout->addWidget(urlLabel);
  url_ = new QLineEdit(QString::fromStdString(ctx.fleet.serviceUrl), this);
  url_->setProperty(kControlIdProperty, 1026);
  url_->setMaxLength(1023);
  layout->addWidget(url_);
  auto* group = new QGroupBox("User authentication", this);
  group->setProperty(kControlIdProperty, 1069);
  auto* form = new QFormLayout(group);
  auto* userLabel = new QLabel("User Name", group);
  userLabel->setProperty(kControlIdProperty, 1067);
  userLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  user_ = new QLineEdit(QString::fromStdString(ctx.fleet.userName), group);
  user_->setProperty(kControlIdProperty, 1027);
  user_->setMaxLength(511);
  auto* pwLabel = new QLabel("Password", group);
  pwLabel->setProperty(kControlIdProperty, 1068);
  pwLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  password_ = new QLineEdit(group);
  password_->setProperty(kControlIdProperty, 1010);
  password_->setEchoMode(QLineEdit::Password);
  password_->setMaxLength(511);
  form->addRow(userLabel, user_);
  form->addRow(pwLabel, password_);
  layout->addWidget(group);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setProperty(kControlIdProperty, 1);
  buttons->button(QDialogButtonBox::Cancel)->setProperty(kControlIdProperty, 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &FleetServiceDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  TranslateDialog(this, kDialogId, ctx.paths().langFile, ctx.settings.languageId, true);
  save_->setChecked(ctx.fleet.saveToDatabase != 0);
  connect(save_, &QCheckBox::toggled, this, &FleetServiceDialog::updateEnabling);
  updateEnabling();
  resize(380, sizeHint().height());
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
  auto store = [this](const char* section, const char* key, const std::string& value, bool save) {
    if (services_.store) services_.store(section, key, value, save);
  };
  if (!save_->isChecked()) {
    ctx_.fleet.saveToDatabase = 0;
    ctx_.ApplyFleetToCore();
    store("CommonDatabaseSvc", "SaveToDatabase", "0", true);
    QDialog::accept();
    return;
  }
  const std::string user = velmora::cutToBytes(user_->text().toStdString(), 512);
  const std::string password = velmora::cutToBytes(password_->text().toStdString(), 512);
  const std::string url = velmora::cutToBytes(url_->text().toStdString(), 1024);
  HttpsSettings security = ctx_.fleet.https;
  security.HTTPS = hostcore::HttpsByteForUrl(url);
  bool accepted = services_.checkLogin && services_.checkLogin(url, user, password, security);
  if (!accepted) {
    const auto& lang = ctx_.paths().langFile;
    int lid = ctx_.settings.languageId;
    ShowMessage(this, QString::fromStdString(ReadLangString(lang, lid, "main", "str_failtologin", "Failed to login.", 64)),
                QString::fromStdString(ReadLangString(lang, lid, "main", "msgbox_error", "ERROR", 20)),
                PromptIcon::Error);
    return;  // stays open with the entries as typed
  }
  ctx_.fleet.serviceUrl = url;
  ctx_.fleet.userName = user;
  ctx_.fleet.saveToDatabase = 1;
  ctx_.fleet.https = security;
  ctx_.ApplyFleetToCore();
  store("CommonDatabaseSvc", "SOAPURL", url, false);
  store("CommonDatabaseSvc", "UserName", user, false);
  store("CommonDatabaseSvc", "SaveToDatabase", "1", false);
  store("Security", "HTTPS", std::to_string(security.HTTPS), true);
  QDialog::accept();
}

}  // namespace hostui
