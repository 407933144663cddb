#pragma once
// The rename dialog of the module windows: edits a name of at most 14
// characters in a caller's buffer.
#include <QDialog>

#include <filesystem>
#include <string>

class QLineEdit;

namespace modkit_ui {

class CRenameDlg : public QDialog {
  Q_OBJECT
public:
  static constexpr int kDialogId = 1059;
  static constexpr int kEditId = 1010;
  static constexpr int kStaticId = 1011;
  static constexpr int kMaxLength = 14;

  // name: the caller's buffer, read at start and written on OK only.
  CRenameDlg(std::u16string& name, QWidget* parent, const std::filesystem::path& langFile, int languageIndex);
  QLineEdit* Edit() const { return edit_; }
  void accept() override;

private:
  std::u16string& name_;
  QLineEdit* edit_;
};

}  // namespace modkit_ui
