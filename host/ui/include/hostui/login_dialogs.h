#pragma once
// The login dialog, picked once at start, and the change-password dialog.
#include <QDialog>

#include <filesystem>

#include "modcontract/module_contract.h"
#include "hostcore/password_file.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace hostui {

inline constexpr unsigned WM_HOST_USER_CHANGED = modcontract::WM_HOST_USER_CHANGED;

// What the login sets: 0/0 until the first login.
struct LoginState {
  int userType = 0;
  uint32_t accessMask = 0;
};

class LoginDialog : public QDialog {
  Q_OBJECT
public:
  enum Outcome { LoggedIn, Cancelled, FileDamaged };

  // initialUserType: 2 Data Manager, 3 Administrator, else Basic User.
  LoginDialog(QWidget* mainWindow, const hostcore::PasswordFile& passwords, LoginState& state, int initialUserType,
              const std::filesystem::path& langFile, int languageIndex);

  Outcome outcome() const { return outcome_; }
  QLineEdit* passwordField() const { return password_; }
  QRadioButton* radio(int userType) const;

public Q_SLOTS:
  void accept() override;
  void reject() override;

private:
  void choose(int userType);
  QString text(const char* key, const char* dflt, size_t size) const;
  QString fileProblemText() const;

  const hostcore::PasswordFile& passwords_;
  LoginState& state_;
  std::filesystem::path langFile_;
  int language_;
  QRadioButton* basic_;
  QRadioButton* manager_;
  QRadioButton* admin_;
  QLineEdit* password_;
  Outcome outcome_ = Cancelled;
};

// Runs the login modally. After a login it posts WM_HOST_USER_CHANGED to the
// main window. FileDamaged means the program must end.
LoginDialog::Outcome ShowLoginDialog(QWidget* mainWindow, const hostcore::PasswordFile& passwords, LoginState& state,
                                     int initialUserType, const std::filesystem::path& langFile, int languageIndex);

// The machine's password file of an installation is root's: instead of a
// dialog that could only fail at OK, the user is told who changes it and
// with which command. True when the dialog may open.
bool PasswordFileChangeable(QWidget* mainWindow, const hostcore::PasswordFile& passwords, int userType,
                            const std::filesystem::path& langFile, int languageIndex);

class ChangePasswordDialog : public QDialog {
  Q_OBJECT
public:
  ChangePasswordDialog(QWidget* mainWindow, const hostcore::PasswordFile& passwords, int userType,
                       const std::filesystem::path& langFile, int languageIndex);

  QComboBox* strengthList() const { return strength_; }
  QLabel* tip() const { return tip_; }
  QRadioButton* managerRadio() const { return manager_; }
  QRadioButton* adminRadio() const { return admin_; }
  QLineEdit* oldField() const { return old_; }
  QLineEdit* newField() const { return new_; }
  QLineEdit* repeatField() const { return repeat_; }

public Q_SLOTS:
  void accept() override;

private:
  QString text(const char* key, const char* dflt, size_t size) const;
  QString tipText(int strength) const;

  const hostcore::PasswordFile& passwords_;
  std::filesystem::path langFile_;
  int language_;
  std::string policy_;
  QComboBox* strength_;
  QLabel* tip_;
  QRadioButton* manager_;
  QRadioButton* admin_;
  QLineEdit* old_;
  QLineEdit* new_;
  QLineEdit* repeat_;
};

}  // namespace hostui
