// The file dialogs' start: the documents folder the desktop names, then the
// folder of the last choice; never the working folder.
#include <QDir>
#include <QFileDialog>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "modkit_ui/file_folder.h"
#include "platform/folders.h"

namespace fs = std::filesystem;

namespace {

// Builds a throwaway home, configuration and program folder, points the environment at them and
// makes the program folder current, so a fallback to the working folder would show. The
// environment and the working folder belong to the whole process, so TearDown has to put both
// back.
class FileFolder : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = *velmora::makeTempFolder("modkit-ui-files");
    fs::create_directories(root_ / "home" / "Papers");
    fs::create_directories(root_ / "config");
    fs::create_directories(root_ / "program");
    fs::create_directories(root_ / "elsewhere");
    // The documents folder gets an unusual name, so the test passes only if this entry is read and
    // its $HOME resolved to the test's home.
    std::ofstream(root_ / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n";
    for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
      const char* v = std::getenv(name);
      // An unset variable is kept as nullopt, apart from one set to an empty string, so that
      // TearDown can unset it again. The value is copied because setenv may invalidate the pointer
      // getenv gave.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("HOME", (root_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    oldCwd_ = fs::current_path();
    fs::current_path(root_ / "program");  // as when started from the program's folder
  }
  void TearDown() override {
    // Left before the removal below, or the process would stay in a folder that no longer exists.
    fs::current_path(oldCwd_);
    for (auto& [name, v] : saved_) v ? (void)setenv(name, v->c_str(), 1) : (void)unsetenv(name);
    fs::remove_all(root_);
  }
  QString q(const fs::path& p) const { return QString::fromStdString(p.string()); }

  fs::path root_, oldCwd_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(FileFolder, DocumentsFirstThenTheLastChoiceNeverTheProgramFolder) {
  const fs::path docs = root_ / "home" / "Papers";
  const fs::path other = root_ / "elsewhere";
  // Noted before the first cases, which still expect the documents folder: a choice whose folder
  // is missing must not count.
  modkit_ui::NoteFileDialogChoice(q(root_ / "gone" / "x.vel"));  // a folder that is not there
  struct Case {
    const char* what;
    QString suggested, expected;
  } first[] = {
      {"nothing suggested", QString(), q(docs)},
      {"a bare name", "report.txt", q(docs / "report.txt")},
      {"an absolute path whose folder exists", q(other / "a.vel"), q(other / "a.vel")},
      {"an absolute path whose folder is gone", q(root_ / "gone" / "b.vel"), q(docs / "b.vel")},
  };
  // A bare name is put in the start folder, and an absolute path whose folder is gone keeps just
  // its file name: gone/b.vel becomes Papers/b.vel.
  for (const auto& c : first) EXPECT_EQ(modkit_ui::FileDialogStart(c.suggested), c.expected) << c.what;

  EXPECT_EQ(modkit_ui::NoteFileDialogChoice(QString()), QString());  // a cancelled dialog changes nothing
  EXPECT_EQ(modkit_ui::FileDialogStart("c.txt"), q(docs / "c.txt"));
  // The noted folder outlasts the call, so the order of the checks matters: c.txt went to Papers
  // above and goes to elsewhere from here on.
  modkit_ui::NoteFileDialogChoice(q(other / "chosen.vel"));
  EXPECT_EQ(modkit_ui::FileDialogStart("c.txt"), q(other / "c.txt"));
  EXPECT_EQ(modkit_ui::FileDialogStart(), q(other));

  // A dialog object starts there and notes what it accepts.
  QFileDialog dialog;
  modkit_ui::StartFileDialog(dialog, "export.txt");
  EXPECT_EQ(fs::path(dialog.directory().absolutePath().toStdString()), other);
  fs::create_directories(root_ / "third");
  // Emitting the signal stands for the user accepting a file, without running the dialog. The
  // folder is created first because a missing one would not be noted.
  Q_EMIT dialog.fileSelected(q(root_ / "third" / "export.txt"));
  EXPECT_EQ(modkit_ui::FileDialogStart(), q(root_ / "third"));
  for (const auto& c : first) EXPECT_NE(modkit_ui::FileDialogStart(c.suggested), q(root_ / "program")) << c.what;
}

}  // namespace
