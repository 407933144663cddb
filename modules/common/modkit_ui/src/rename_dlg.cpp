/*
 * Lets the user edit a name in a one-line field. The constructor fills the field from name_, and
 * name_ is written again only in accept(), so Cancel leaves it as it was.
 */
#include "modkit_ui/rename_dlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "modkit/lang_text.h"

namespace modkit_ui {

CRenameDlg::CRenameDlg(std::u16string& name, QWidget* parent, const std::filesystem::path& langFile,
                       int languageIndex)
    : QDialog(parent), name_(name) {
  auto text = [&](const char* key, const char* def, size_t size) {
    return QString::fromStdString(modkit::ReadLangString(langFile, languageIndex, "dlg_rename", key, def, size));
  };
  setWindowTitle(text("title", "Rename Event", 32));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(text("max_charactors", "Max 14 characters", 32), this);
  label->setProperty("velControlId", kStaticId);
  edit_ = new QLineEdit(this);
  edit_->setProperty("velControlId", kEditId);
  edit_->setMaxLength(kMaxLength);
  // Lengths count UTF-16 units, so a character outside the basic plane takes two.
  edit_->setText(QString::fromStdU16String(name_).left(kMaxLength));
  edit_->selectAll();
  layout->addWidget(label);
  layout->addWidget(edit_);
  auto* row = new QHBoxLayout;
  auto* ok = new QPushButton(text("ok", "&OK", 16), this);
  ok->setProperty("velControlId", 1);
  ok->setDefault(true);
  auto* cancel = new QPushButton(text("cancel", "&Cancel", 16), this);
  cancel->setProperty("velControlId", 2);
  row->addStretch();
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  // accept() is virtual, so OK reaches the override below, which stores the name.
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  edit_->setFocus();
}

// Stores the name before the base class closes the dialog, so it is ready when exec() returns. An
// empty field is stored as an empty name.
void CRenameDlg::accept() {
  // The edit limits typing; a longer text set from outside is cut as well.
  name_ = edit_->text().left(kMaxLength).toStdU16String();
  QDialog::accept();
}

}  // namespace modkit_ui
