/*
 * Puts result codes into words for the user. ResultCodeText turns one code into a sentence, and
 * BuildResultBox uses it both for the rows of failed entries and for the code of the run as a
 * whole. Code 0 stands for success, and code 99 means that no box is shown.
 */
#include "flashtool/result_text.h"

#include <cstdio>

namespace flashtool {

namespace {

// Each format must hold exactly one %d, because ResultCodeText passes the code and nothing else.
// Codes without a case, such as 10, 13 or 21, get the general sentence.
const char* codeFormat(int code) {
  switch (code) {
    case 1: return "CODE[%d]: QFW doesn't exist or cannot be opened.";
    case 2: return "CODE[%d]: Failed to create temp file(s). \nCauses:\n1, Not enough authority.\n2, This QFW is not correct.";
    case 3: return "CODE[%d]: Failed to create burning thread.";
    case 4: return "CODE[%d]: Failed to open COM port.";
    case 5: return "CODE[%d]: Failed to get instrument id.";
    case 6: return "CODE[%d]: This firmware doesn't match this device.";
    case 7: return "CODE[%d]: Cannot get SBE information.";
    case 8: return "CODE[%d]: Failed to parse HEX file.";
    case 9: return "CODE[%d]: Failed to handle info segment.";
    case 11: return "CODE[%d]: Failed to erase memory.";
    case 12: return "CODE[%d]: Failed to upgrade firmware.";
    case 14: return "CODE[%d]: Failed to get QELLoader information.";
    case 15: return "CODE[%d]: Failed to switch the relay to command mode.";
    case 16: return "CODE[%d]: Failed to cancel all devices selection.";
    case 17: return "CODE[%d]: Failed to select the specified device.";
    case 18: return "CODE[%d]: Failed to set the UART's baudrate.";
    case 19: return "CODE[%d]: Failed to set relay to transparent mode.";
    case 20: return "CODE[%d]: Failed to build the packet.";
    case 22: return "CODE[%d]: Incorrect QELLoader version.";
    case 23: return "CODE[%d]: Failed to go APP mode.";
    case 24: return "CODE[%d]: Failed to go BL mode.";
    case 25: return "CODE[%d]: Failed to switch the relay to upgrade firmware mode.";
    default: return "CODE[%d]: Unknown error occurred.";
  }
}

}  // namespace

std::string ResultCodeText(int code, const std::map<int, CFirmware>& entries) {
  if (code == 99) return {};
  char buf[256];
  std::snprintf(buf, sizeof buf, codeFormat(code), code);
  std::string text = buf;
  auto first = entries.find(0);
  const bool one = entries.size() == 1;
  // The instructions come from key 0, whichever entry failed. Code 12 adds them for any number of
  // entries, codes 9 and 11 only when the package has a single one.
  if (first != entries.end() && (code == 12 || ((code == 9 || code == 11) && one)))
    text += first->second.m_failInstructions;
  return text;
}

ResultBox BuildResultBox(int code, const std::map<int, CFirmware>& entries, bool stayedInBootLoader) {
  ResultBox box;
  std::string s = "Upgrade Firmware Result\r\n\r\n";
  for (auto& [k, e] : entries) {
    s += e.m_project + "\t";
    // Run sets -1 before it starts, so a negative code means that the entry got no result, for
    // example because it was skipped or the run ended first.
    if (e.m_resultCode < 0)
      s += "N/A";
    else if (e.m_succeeded)
      s += "Succeeded";
    else
      s += ResultCodeText(e.m_resultCode, entries);
    s += "\r\n";
  }
  if (stayedInBootLoader)
    s += "\r\nThe instrument stays in its boot loader: its firmware was not written completely.\r\n";
  if (code == 99) return box;
  box.show = true;
  box.text = s;
  // The caption follows the code of the run alone. An entry whose failure did not end the run
  // shows only in its row.
  if (code == 0) {
    box.caption = "INFORMATION";
    return box;
  }
  box.error = true;
  box.caption = "ERROR";
  box.text += ResultCodeText(code, entries);
  return box;
}

}  // namespace flashtool
