// flashtool: the stand-alone firmware programmer. The arguments are joined
// with blanks and scanned as one command line, as the firmware module and
// users write it; no shell ever sees them.
#include <QApplication>

#include "flashtool/settings.h"
#include "main_dlg.h"
#include "platform/folders.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  flashtool::Switches sw;
  flashtool::ParseCommandLine(line, sw);
  flashtool::ui::DialogEnvironment env;
  env.configIni = flashtool::ConfigIniPath();
  // The folder of the installed program itself, whichever link started it
  // (<prefix>/bin, the firmware module's plugins/Programmer): relay.bin, the
  // certificate and boot/ lie there.
  env.programFolder = velmora::programFolder();
  flashtool::ui::CMainDlg dlg(sw, env);
  dlg.exec();
  return 0;
}
