/*
 * Runs the login and change-password dialogs on top of a PasswordFile. The login dialog lets the
 * user pick one of three levels, checks the password for the two protected ones, and stores the
 * new LoginState before it posts WM_HOST_USER_CHANGED to the main window. Its result is the
 * outcome, not the dialog's accept or reject code, because cancelling the first login still logs
 * in a Basic User. PasswordFileChangeable tells whether changing a password can go ahead and
 * explains a refusal to the user. The change dialog writes the new password and then the strength
 * policy, which is kept in a password slot of its own.
 */
#include "hostui/login_dialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "modkit/lang_text.h"
#include "modkit_ui/host_message.h"
#include "modkit_ui/lang_translate.h"
#include "hostui/prompter.h"
#include "platform/text.h"

namespace hostui {

namespace {

constexpr int kPasswordChars = 29;

// Passwords are kept in the system's 8-bit code page, as the file always held them.
std::string passwordBytes(const QLineEdit* field) {
  // The field limits characters, but one character can take several bytes in the code page, so the
  // bytes are limited as well. The size of 30 matches the one passed to CheckUserPassword.
  return velmora::cutToBytes(velmora::toAnsi(field->text().toStdString()), kPasswordChars + 1);
}

QLineEdit* makePasswordField(QWidget* parent, int id) {
  auto* e = new QLineEdit(parent);
  e->setEchoMode(QLineEdit::Password);
  e->setMaxLength(kPasswordChars);
  e->setProperty(modkit_ui::kControlIdProperty, id);
  return e;
}

// One third of the free height from the top, centred horizontally.
void placeOver(QWidget* dialog, QWidget* main) {
  // Without a main window the dialog stays where Qt puts it.
  if (!main) return;
  dialog->adjustSize();
  QRect m = main->geometry();
  // For a main window at 100,100 of 800 by 600 and a dialog of 300 by 240, left is 100 + 500 / 2 =
  // 350 and top is 100 + 360 / 3 = 220.
  dialog->move(m.left() + (m.width() - dialog->width()) / 2, m.top() + (m.height() - dialog->height()) / 3);
}

}  // namespace

LoginDialog::LoginDialog(QWidget* mainWindow, const hostcore::PasswordFile& passwords, LoginState& state,
                         int initialUserType, const std::filesystem::path& langFile, int languageIndex)
    : QDialog(mainWindow), passwords_(passwords), state_(state), langFile_(langFile), language_(languageIndex) {
  setWindowTitle(text("title", "Login", 40));
  auto* layout = new QVBoxLayout(this);
  auto* group = new QGroupBox(text("static_gb_usertype", "Select User Type", 40), this);
  group->setProperty(modkit_ui::kControlIdProperty, 1034);
  auto* grid = new QGridLayout(group);
  basic_ = new QRadioButton(text("radio_basicuser", "&Basic User (No password)", 40), group);
  manager_ = new QRadioButton(text("radio_datamanager", "&Data Manager", 40), group);
  admin_ = new QRadioButton(text("radio_admin", "&Administrator", 40), group);
  basic_->setProperty(modkit_ui::kControlIdProperty, 1031);
  manager_->setProperty(modkit_ui::kControlIdProperty, 1032);
  admin_->setProperty(modkit_ui::kControlIdProperty, 1033);
  password_ = makePasswordField(group, 1010);
  password_->setFixedWidth(135);
  grid->addWidget(basic_, 0, 0);
  grid->addWidget(manager_, 1, 0);
  grid->addWidget(admin_, 2, 0);
  // As wide as the password field, so the column keeps its width while the field is hidden for a
  // Basic User.
  grid->setColumnMinimumWidth(1, 135);
  layout->addWidget(group);
  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton(text("ok", "&OK", 40), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  ok->setProperty(modkit_ui::kControlIdProperty, 1);
  auto* cancel = buttons->addButton(text("cancel", "&Cancel", 40), QDialogButtonBox::RejectRole);
  cancel->setProperty(modkit_ui::kControlIdProperty, 2);
  // The button box's rejected signal is not connected; Escape and the close box reach reject()
  // through QDialog itself.
  cancel->hide();  // only Escape or the close box cancel
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(buttons);

  connect(basic_, &QRadioButton::clicked, this, [this] { choose(1); });
  connect(manager_, &QRadioButton::clicked, this, [this] { choose(2); });
  connect(admin_, &QRadioButton::clicked, this, [this] { choose(3); });
  placeOver(this, mainWindow);
  // click() emits clicked, which setChecked() would not, so choose() runs and places the password
  // field. The connections above must therefore be made first. Any type other than 2 or 3 starts
  // as Basic User.
  radio(initialUserType == 2 || initialUserType == 3 ? initialUserType : 1)->click();
}

QRadioButton* LoginDialog::radio(int userType) const {
  return userType == 2 ? manager_ : userType == 3 ? admin_ : basic_;
}

QString LoginDialog::text(const char* key, const char* dflt, size_t size) const {
  return QString::fromStdString(modkit::ReadLangString(langFile_, language_, "dlg_login", key, dflt, size));
}

// A file that was never made is the installation's missing step, not damage:
// the user is told which file and the one command that makes it.
QString LoginDialog::fileProblemText() const {
  // A broken installation never falls back to another file: the user is
  // told what is wrong with it, for root to mend.
  if (!passwords_.problem().empty())
    return text("pw_install_broken", "The installation is broken: %1. Please reinstall this program.", 512)
        .arg(QString::fromStdString(passwords_.problem()));
  std::error_code ec;
  const std::filesystem::path& file = passwords_.path();
  // If exists() itself fails, ec is set and the file is not reported as missing; the general
  // message below is shown instead.
  if (!file.empty() && !std::filesystem::exists(file, ec) && !ec) {
    const QString command = QDir(QCoreApplication::applicationDirPath()).filePath("velmora-passwords");
    return text("pw_file_missing", "The password file %1 does not exist. Run %2 to set the passwords.", 256)
        .arg(QString::fromStdString(file.string()), command);
  }
  return text("pw_file_damaged", "Files have been damaged. Please reinstall this program.", 80);
}

// Moves the one password field to the row of the chosen level: row 1 for type 2, row 2 for type 3.
// It has to leave the grid before it is added at its new cell. What was typed stays in the field
// when the level changes, and accept() ignores it for a Basic User.
void LoginDialog::choose(int userType) {
  auto* grid = static_cast<QGridLayout*>(password_->parentWidget()->layout());
  grid->removeWidget(password_);
  if (userType == 1) {
    password_->hide();
    return;
  }
  // The field stands beside the level it belongs to.
  grid->addWidget(password_, userType == 2 ? 1 : 2, 1);
  password_->show();
  password_->setFocus();
}

void LoginDialog::accept() {
  const std::string typed = passwordBytes(password_);
  // Changes are made to a copy, so a wrong password or a file problem leaves state_ as it was.
  LoginState next = state_;
  if (basic_->isChecked()) {
    next = {1, hostcore::USER_LEVEL_BASIC};
  } else if (manager_->isChecked() || admin_->isChecked()) {
    bool manager = manager_->isChecked();
    uint32_t level = manager ? hostcore::USER_LEVEL_DATA_MANAGER : hostcore::USER_LEVEL_ADMINISTRATOR;
    int rc = passwords_.CheckUserPassword(level, typed, 30);
    // Only a mismatch lets the user try again; any other nonzero code is treated as a problem with
    // the file and ends the dialog.
    if (rc == hostcore::PASSWORD_ERR_MISMATCH) {
      QString msg = text("pw_error", "Password error.", 40);
      ShowMessage(this, msg, msg, PromptIcon::Error);
      return;  // stays open; any number of tries
    }
    if (rc != 0) {
      ShowMessage(this, fileProblemText(), text("pw_error", "Password error.", 40), PromptIcon::Error);
      outcome_ = FileDamaged;
      // Calls the base class on purpose: this class's reject() would turn a first login into a
      // Basic User login and overwrite the FileDamaged outcome.
      QDialog::reject();
      return;
    }
    next = manager ? LoginState{2, level} : LoginState{3, level};
  }
  // Stored before the message goes out, so a receiver that looks at the state finds the new user.
  state_ = next;
  outcome_ = LoggedIn;
  modkit_ui::PostHostMessage(parentWidget(), WM_HOST_USER_CHANGED);
  QDialog::accept();
}

void LoginDialog::reject() {
  // User type 0 means that nobody has logged in yet. In later logins cancelling keeps the present
  // user and posts no message.
  if (state_.userType == 0) {
    // The first login cannot be skipped: cancelling it is a Basic User login.
    state_ = {1, hostcore::USER_LEVEL_BASIC};
    outcome_ = LoggedIn;
    modkit_ui::PostHostMessage(parentWidget(), WM_HOST_USER_CHANGED);
  } else {
    outcome_ = Cancelled;
  }
  QDialog::reject();
}

LoginDialog::Outcome ShowLoginDialog(QWidget* mainWindow, const hostcore::PasswordFile& passwords, LoginState& state,
                                     int initialUserType, const std::filesystem::path& langFile, int languageIndex) {
  LoginDialog dlg(mainWindow, passwords, state, initialUserType, langFile, languageIndex);
  dlg.exec();
  // exec()'s own result is not used, since a cancelled first login ends in QDialog::reject() with
  // the outcome LoggedIn.
  return dlg.outcome();
}

bool PasswordFileChangeable(QWidget* mainWindow, const hostcore::PasswordFile& passwords, int userType,
                            const std::filesystem::path& langFile, int languageIndex) {
  std::error_code ec;
  // Only an existing file that cannot be written is refused. A Basic User passes too, because the
  // change dialog disables its fields for that type, and so does a missing file.
  if (userType == 1 || !std::filesystem::exists(passwords.path(), ec) || passwords.Writable()) return true;
  auto text = [&](const char* key, const char* dflt, size_t size) {
    return QString::fromStdString(modkit::ReadLangString(langFile, languageIndex, "dlg_password", key, dflt, size));
  };
  const QString command = QDir(QCoreApplication::applicationDirPath()).filePath("velmora-passwords");
  ShowMessage(mainWindow,
              text("str_file_readonly",
                   "The password file %1 can be changed only by the machine's administrator. As root, run: %2 "
                   "--administrator (or --data-manager)",
                   512)
                  .arg(QString::fromStdString(passwords.path().string()), command),
              text("msgbox_prompt", "PROMPT", 20), PromptIcon::Information);
  return false;
}

ChangePasswordDialog::ChangePasswordDialog(QWidget* mainWindow, const hostcore::PasswordFile& passwords, int userType,
                                           const std::filesystem::path& langFile, int languageIndex)
    : QDialog(mainWindow), passwords_(passwords), langFile_(langFile), language_(languageIndex) {
  setWindowTitle(text("title", "Change Password", 40));
  auto* layout = new QVBoxLayout(this);

  auto* strengthBox = new QGroupBox(text("static_password_strength", "Password Strength", 40), this);
  strengthBox->setProperty(modkit_ui::kControlIdProperty, 1064);
  auto* sl = new QVBoxLayout(strengthBox);
  strength_ = new QComboBox(strengthBox);
  strength_->setProperty(modkit_ui::kControlIdProperty, 1063);
  strength_->addItem(text("str_strategy_weak", "Weak", 40));
  strength_->addItem(text("str_strategy_medium", "Medium", 40));
  strength_->addItem(text("str_strategy_strong", "Strong", 40));
  tip_ = new QLabel(strengthBox);
  tip_->setWordWrap(true);
  tip_->setProperty(modkit_ui::kControlIdProperty, 1065);
  sl->addWidget(strength_);
  sl->addWidget(tip_);
  layout->addWidget(strengthBox);

  auto* pwBox = new QGroupBox(text("static_gb_pw", "Password", 40), this);
  pwBox->setProperty(modkit_ui::kControlIdProperty, 1027);
  auto* grid = new QGridLayout(pwBox);
  manager_ = new QRadioButton(text("radio_datamanager", "&Data Manager", 40), pwBox);
  admin_ = new QRadioButton(text("radio_admin", "&Administrator", 40), pwBox);
  manager_->setProperty(modkit_ui::kControlIdProperty, 1032);
  admin_->setProperty(modkit_ui::kControlIdProperty, 1033);
  grid->addWidget(manager_, 0, 0);
  grid->addWidget(admin_, 0, 1);
  // Each row names the member that receives its field, so the loop below both creates the widgets
  // and fills old_, new_ and repeat_. The rows start at 1 because the radio buttons take row 0.
  struct Row { int labelId, fieldId; const char* key; const char* dflt; QLineEdit** field; } rows[] = {
      {1031, 1013, "static_old_password", "Old Password", &old_},
      {1029, 1011, "static_new_pw", "New Password", &new_},
      {1030, 1012, "static_rpt_newpw", "Repeat New Passwrod", &repeat_},
  };
  int r = 1;
  for (auto& row : rows) {
    auto* label = new QLabel(text(row.key, row.dflt, 40), pwBox);
    label->setProperty(modkit_ui::kControlIdProperty, row.labelId);
    *row.field = makePasswordField(pwBox, row.fieldId);
    grid->addWidget(label, r, 0);
    grid->addWidget(*row.field, r, 1);
    ++r;
  }
  layout->addWidget(pwBox);

  auto* buttons = new QDialogButtonBox(this);
  auto* ok = buttons->addButton(text("ok", "&OK", 40), QDialogButtonBox::AcceptRole);
  ok->setDefault(true);
  ok->setProperty(modkit_ui::kControlIdProperty, 1);
  auto* cancel = buttons->addButton(text("cancel", "&Cancel", 40), QDialogButtonBox::RejectRole);
  cancel->setProperty(modkit_ui::kControlIdProperty, 2);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  connect(strength_, &QComboBox::currentIndexChanged, this, [this](int i) { tip_->setText(tipText(i)); });
  placeOver(this, mainWindow);

  // A Basic User has no password to change: only Cancel stays usable, and the policy is not read.
  if (userType == 1) {
    for (QWidget* w : std::initializer_list<QWidget*>{manager_, admin_, old_, strength_, new_, repeat_, ok})
      w->setEnabled(false);
    return;
  }
  // A Data Manager can change only that level's password, while an Administrator starts on their
  // own level and may switch to the other.
  if (userType == 2) {
    admin_->setEnabled(false);
    manager_->setChecked(true);
  } else if (userType == 3) {
    admin_->setChecked(true);
  }
  // The policy slot's third byte holds the strength; unreadable means Strong.
  policy_.clear();
  passwords_.ReadUserPassword(1, policy_, 30);
  // The digits '1' to '3' stand for the indexes 0 to 2, so '2' gives 1, Medium. A text shorter
  // than three bytes, or any other character there, gives 2.
  int s = policy_.size() > 2 ? policy_[2] - '1' : 2;
  if (s < 0 || s > 2) s = 2;
  strength_->setCurrentIndex(s);
  // Set directly because the combo box already stands at index 0 after its first item was added;
  // choosing 0 again emits no signal and would leave the tip empty.
  tip_->setText(tipText(s));
  old_->setFocus();
}

QString ChangePasswordDialog::text(const char* key, const char* dflt, size_t size) const {
  return QString::fromStdString(modkit::ReadLangString(langFile_, language_, "dlg_password", key, dflt, size));
}

// Serves both as the hint under the combo box and as the message accept() shows when the new
// password is too weak.
QString ChangePasswordDialog::tipText(int strength) const {
  switch (strength) {
    case 0: return text("str_strategy_tip_weak", "Password must contain minimum 8 characters.", 256);
    case 1:
      return text("str_strategy_tip_medium",
                  "Password must contain minimum 8 characters, at least one letter and one numeric digit.", 256);
    default:
      return text("str_strategy_tip_strong",
                  "Password must contain minimum 8 characters, at least one lowercase letter, one uppercase letter, "
                  "one numeric digit, and one special character.",
                  256);
  }
}

// Checks the old password, then the repetition, then the strength, and writes only when all three
// pass. A failed check returns without closing, so the user can correct the entry. Once writing
// has been tried, the dialog closes after its message, whether or not it worked.
void ChangePasswordDialog::accept() {
  const std::string oldText = passwordBytes(old_);
  const std::string newText = passwordBytes(new_);
  const std::string repeatText = passwordBytes(repeat_);
  uint32_t level = manager_->isChecked() ? hostcore::USER_LEVEL_DATA_MANAGER
                   : admin_->isChecked() ? hostcore::USER_LEVEL_ADMINISTRATOR
                                         : 0;
  const QString error = text("msgbox_error", "ERROR", 20);
  // The old password is that of the selected level, not of the logged-in user: an Administrator
  // who changes the Data Manager's password must enter the Data Manager's old one.
  if (passwords_.CheckUserPassword(level, oldText, 30) != 0) {
    ShowMessage(this, text("str_match_old_password", "The old password do not match.", 256), error,
                PromptIcon::Error);
    old_->setFocus();
    return;
  }
  if (newText != repeatText) {
    ShowMessage(this, text("str_notequal", "The two new passwords do not match. Please try again.", 64), error,
                PromptIcon::Error);
    new_->setFocus();
    return;
  }
  // currentIndex() is -1 when nothing is selected; that counts as 0, Weak.
  int strength = std::max(0, strength_->currentIndex());
  if (!hostcore::CheckPasswordStrength(newText, strength)) {
    ShowMessage(this, tipText(strength), text("msgbox_prompt", "PROMPT", 20), PromptIcon::Warning);
    return;
  }
  // The policy byte reaches the file only when the slot held at least two
  // characters, as the slot's text ends at its first zero.
  std::string policy = policy_;
  // A slot text of "ab" with strength 2 grows to "ab1" and then becomes "ab3", which the
  // constructor reads back as '3' - '1' = 2. Bytes other than the third are kept, and a text
  // shorter than two is written back unchanged.
  if (policy.size() >= 2) {
    if (policy.size() == 2) policy.push_back('1');
    policy[2] = static_cast<char>('1' + strength);
  }
  int rc = passwords_.WriteUserPassword(level, newText);
  // Slot 1 holds the policy, and it is written only after the password itself was stored.
  if (rc == 0) rc = passwords_.WriteUserPassword(1, policy);
  if (rc != 0)
    ShowMessage(this, text("str_cannotchg", "Cannot change the password!", 64), error, PromptIcon::Error);
  else
    ShowMessage(this, text("str_beenchged", "Password changed.", 64),
                text("msgbox_information", "INFORMATIONERROR", 20), PromptIcon::Information);
  QDialog::accept();
}

}  // namespace hostui
