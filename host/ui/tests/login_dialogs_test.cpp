/*
 * Checks the login and change-password dialogs against a real password file in a temporary folder.
 * Each dialog reads the file through the PasswordFile it is given, reports errors through the
 * current Prompter, and leaves the outcome in the shared LoginState and in its own result. The
 * main window learns of a new user by a posted message, so that count is right only after events
 * have been processed. The number passed to a dialog picks the level: 1 basic user, 2 manager, 3
 * administrator.
 */
#include "hostui/login_dialogs.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include "modkit_ui/host_message.h"
#include "hostui/prompter.h"
#include "platform/folders.h"

namespace fs = std::filesystem;
using namespace hostui;

namespace {

// Takes the main window's place and counts the user-changed messages. They are passed on to
// QWidget afterwards, so counting does not consume them.
class MainStandIn : public QWidget {
public:
  int userChanged = 0;
  bool event(QEvent* e) override {
    if (e->type() == modkit_ui::HostMessage::eventType() && static_cast<modkit_ui::HostMessage*>(e)->message() == WM_HOST_USER_CHANGED)
      ++userChanged;
    return QWidget::event(e);
  }
};

class LoginDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = *velmora::makeTempFolder("logintest");
    file_ = dir_ / "VEL2.bin";
    passwords_ = std::make_unique<hostcore::PasswordFile>(file_, "plamvorith", aes_);
    // The same object builds the file and checks passwords against it, so one count serves both.
    passwords_->setIterations(1000);
    // An installed file: plain-text passwords as an installation writes them.
    std::string table(hostcore::kPasswordTableSize, '\0');
    // Slots are 30 bytes wide, so slot 13 starts at byte 390. The replaced range is as long as the
    // text, which keeps the table's size; a text longer than 30 would run into the next slot.
    auto put = [&](int slot, const std::string& s) { table.replace(30 * slot, s.size(), s); };
    // Slot 13 holds the manager's password, slot 255 the administrator's, and slot 1 the password
    // policy.
    put(13, "manager1");
    put(255, "Admin#2024");
    put(1, "P12");
    std::string image = passwords_->BuildImage(table);
    FILE* f = fopen(file_.c_str(), "wb");
    fwrite(image.data(), 1, image.size(), f);
    fclose(f);
    // From here on the dialogs' messages are collected in prompts_ instead of waiting for a user.
    Prompter::setCurrent(&prompts_);
  }
  void TearDown() override {
    Prompter::setCurrent(nullptr);
    fs::remove_all(dir_);
  }

  hostcore::CAesUtil aes_;
  fs::path dir_, file_;
  std::unique_ptr<hostcore::PasswordFile> passwords_;
  ScriptedPrompter prompts_;
  MainStandIn main_;
  LoginState state_;
};

}  // namespace

TEST_F(LoginDialogs, LevelsAndPasswords) {
  // The mask holds the rights that come with a level: 0x0D sets bits 0, 2 and 3, and 0xFF sets all
  // eight. The last row shows that the manager's password does not open the administrator level.
  struct Case { int radio; const char* typed; int userType; uint32_t mask; bool accepted; } cases[] = {
      {1, "", 1, 0x01, true},
      {2, "manager1", 2, 0x0D, true},
      {2, "MANAGER1", 0, 0, false},  // letter case matters
      {3, "Admin#2024", 3, 0xFF, true},
      {3, "manager1", 0, 0, false},
  };
  for (const auto& c : cases) {
    // Starts each case logged out, so that a refused login has to leave 0 and 0 behind.
    state_ = {};
    prompts_.seen.clear();
    LoginDialog dlg(&main_, *passwords_, state_, c.radio, "", 0);
    // Basic users need no password, so their field is hidden. isHidden() works although the dialog
    // is never shown.
    EXPECT_EQ(dlg.passwordField()->isHidden(), c.radio == 1);
    dlg.passwordField()->setText(c.typed);
    dlg.accept();
    EXPECT_EQ(state_.userType, c.userType) << c.typed;
    EXPECT_EQ(state_.accessMask, c.mask) << c.typed;
    EXPECT_EQ(dlg.result() == QDialog::Accepted, c.accepted) << c.typed;
    if (!c.accepted) {
      ASSERT_EQ(prompts_.seen.size(), 1u);
      EXPECT_EQ(prompts_.seen[0].text, "Password error.");
    }
  }
}

// Cancelling depends on the state: with nobody logged in yet it logs in the basic user, otherwise
// it leaves the present user alone.
TEST_F(LoginDialogs, CancelOnFirstLoginIsBasicUser) {
  LoginDialog first(&main_, *passwords_, state_, 0, "", 0);
  first.reject();
  EXPECT_EQ(state_.userType, 1);
  EXPECT_EQ(first.outcome(), LoginDialog::LoggedIn);
  // An administrator is logged in already, so this cancel must change nothing.
  state_ = {3, 0xFF};
  LoginDialog later(&main_, *passwords_, state_, 0, "", 0);
  later.reject();
  EXPECT_EQ(state_.userType, 3);
  EXPECT_EQ(later.outcome(), LoginDialog::Cancelled);
  QCoreApplication::processEvents();
  // Only the first dialog sent the message; the cancelled second one did not.
  EXPECT_EQ(main_.userChanged, 1);
}

// Damage is noticed when a password has to be checked. The basic user has none, so that login
// still works with the same file.
TEST_F(LoginDialogs, DamagedFileEndsTheProgramButNotBasicUser) {
  {
    // Opened for update, so only the byte at offset 100 changes and the file keeps its length.
    FILE* f = fopen(file_.c_str(), "r+b");
    fseek(f, 100, SEEK_SET);
    fputc(0x55, f);
    fclose(f);
  }
  LoginDialog dlg(&main_, *passwords_, state_, 2, "", 0);
  dlg.passwordField()->setText("manager1");
  dlg.accept();
  EXPECT_EQ(dlg.outcome(), LoginDialog::FileDamaged);
  ASSERT_EQ(prompts_.seen.size(), 1u);
  EXPECT_EQ(prompts_.seen[0].text, "Files have been damaged. Please reinstall this program.");
  LoginDialog basic(&main_, *passwords_, state_, 1, "", 0);
  basic.accept();
  EXPECT_EQ(state_.userType, 1);
}

// The outcome is the same as for a damaged file, but the message differs: it names the missing
// file and the command that creates it.
TEST_F(LoginDialogs, MissingFileNamesTheFileAndTheCommandThatMakesIt) {
  std::filesystem::remove(file_);
  LoginDialog dlg(&main_, *passwords_, state_, 3, "", 0);
  dlg.passwordField()->setText("whatever1");
  dlg.accept();
  EXPECT_EQ(dlg.outcome(), LoginDialog::FileDamaged);
  ASSERT_EQ(prompts_.seen.size(), 1u);
  EXPECT_EQ(prompts_.seen[0].caption, "Password error.");
  const QString& shown = prompts_.seen[0].text;
  EXPECT_TRUE(shown.contains(QString::fromStdString(file_.string()))) << shown.toStdString();
  EXPECT_TRUE(shown.contains("velmora-passwords")) << shown.toStdString();
  EXPECT_EQ(state_.userType, 0);
}

// One dialog goes through each refusal in turn and ends with a change that succeeds. A refused
// attempt leaves the dialog usable, so each step sets only the fields it needs.
TEST_F(LoginDialogs, ChangePasswordRules) {
  {
    ChangePasswordDialog dlg(&main_, *passwords_, 2, "", 0);
    // A manager cannot choose the administrator's password, only his own level's.
    EXPECT_FALSE(dlg.adminRadio()->isEnabled());
    EXPECT_TRUE(dlg.managerRadio()->isChecked());
    EXPECT_EQ(dlg.strengthList()->currentIndex(), 1);  // policy "P12": Medium
    // wrong old password
    dlg.oldField()->setText("nope");
    dlg.accept();
    EXPECT_EQ(prompts_.seen.back().text, "The old password do not match.");
    // repeated text differs
    dlg.oldField()->setText("manager1");
    dlg.newField()->setText("abcdefg1");
    dlg.repeatField()->setText("abcdefg2");
    dlg.accept();
    EXPECT_EQ(prompts_.seen.back().text, "The two new passwords do not match. Please try again.");
    // too weak for Medium
    dlg.newField()->setText("abcdefgh");
    dlg.repeatField()->setText("abcdefgh");
    dlg.accept();
    EXPECT_EQ(prompts_.seen.back().caption, "PROMPT");
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    // Strong now, and a password that passes it
    dlg.strengthList()->setCurrentIndex(2);
    dlg.newField()->setText("Abcdef1!");
    dlg.repeatField()->setText("Abcdef1!");
    dlg.accept();
    EXPECT_EQ(prompts_.seen.back().text, "Password changed.");
  }
  // Here 0 means that the password matches; the old one must now be refused.
  EXPECT_EQ(passwords_->CheckUserPassword(13, "Abcdef1!", 30), 0);
  EXPECT_EQ(passwords_->CheckUserPassword(13, "manager1", 30), hostcore::PASSWORD_ERR_MISMATCH);
  std::string policy;
  ASSERT_EQ(passwords_->ReadUserPassword(1, policy, 30), 1);
  // The policy went from "P12", Medium at index 1, to "P13", Strong at index 2.
  EXPECT_EQ(policy, "P13");
  // A new dialog reads the policy from the file, which shows that the choice lasts beyond the
  // first dialog.
  ChangePasswordDialog again(&main_, *passwords_, 3, "", 0);
  EXPECT_EQ(again.strengthList()->currentIndex(), 2);
  EXPECT_TRUE(again.adminRadio()->isChecked());
}

// The basic user has no password, so the dialog opens with its controls disabled.
TEST_F(LoginDialogs, BasicUserCannotChangeAnything) {
  ChangePasswordDialog dlg(&main_, *passwords_, 1, "", 0);
  EXPECT_FALSE(dlg.managerRadio()->isEnabled());
  EXPECT_FALSE(dlg.oldField()->isEnabled());
  EXPECT_FALSE(dlg.strengthList()->isEnabled());
}
