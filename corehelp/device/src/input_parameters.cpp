/*
 * Turns a connection record into one line of text and back, and works out the transport from the
 * stored fields. InputParameters_ToString writes the form that fits the current transport;
 * InputParameters_ParseParameters reads such a line and fills the matching fields and the
 * transport. InputParameters_Refresh uses no text and looks at the fields themselves, serial port
 * first, then drive path, then USB. All three work on the same record, so a field left over from
 * an earlier link can decide the next refresh.
 */
#include "corehelp/input_parameters.h"

#include <string>

#include "platform/text.h"
#include "text_util.h"

using namespace corehelp;

namespace {

bool isPathText(std::u16string_view t) {
  return t.find(u":\\") != std::u16string_view::npos || (!t.empty() && t[0] == u'/');
}

// A text field of `units` that holds a terminator within it and is not empty.
bool endedNonEmpty(const DxbHeader& h, size_t offset, size_t units) {
  // Offsets count from the start of the header, while the bytes are read from its connection part.
  const uint8_t* p = h.connection + (offset - DXB_CONNECTION_OFFSET);
  if ((p[0] | p[1]) == 0) return false;
  for (size_t i = 1; i < units; ++i)
    if ((p[2 * i] | p[2 * i + 1]) == 0) return true;
  return false;
}

}  // namespace

extern "C" {

int InputParameters_IsSystemMode(uint32_t id) {
  return ((id >> 24) == 0x04 && ((id >> 16) & 0xFF) == 0x01 && (id & 0xFFFF) == 0) ? 1 : 0;
}

void InputParameters_ToString(const ConnectionParams* p, char16_t* text, int size) {
  if (!text || size <= 0) return;
  if (!p) {
    putText(text, size, u"N/A");
    return;
  }
  std::u16string s;
  switch (p->transport) {
    case DXB_TRANSPORT_SERIAL:
      s = widen("COM" + std::to_string(p->serialPort));
      break;
    case DXB_TRANSPORT_USB:
      s = dxbUsbDisplayName(*p) + u"(" + dxbUsbInstance(*p) + u")";
      break;
    case DXB_TRANSPORT_DRIVE:
      // The path is held in the ANSI code page, as the parser below puts it
      // there and as the detection rows show it.
      s = velmora::ansiToUtf16(dxbDrivePath(*p));
      break;
    case DXB_TRANSPORT_STATION:
    case DXB_TRANSPORT_SERVER:
      s = dxbIpAddress(*p) + u":" + widen(std::to_string(dxbTcpPort(*p)));
      break;
    default:
      s = u"N/A";
  }
  putText(text, size, s);
}

void InputParameters_ParseParameters(ConnectionParams* p, char16_t* text) {
  if (!p || !text) return;
  size_t len = 0;
  while (len < 100 && text[len]) ++len;
  text[len] = 0;  // a longer text is cut in the caller's buffer
  std::u16string_view t(text, len);
  // Clearing the old port keeps a later Refresh, which tests it first, from turning a drive or USB
  // link back to serial.
  p->serialPort = 0;
  // The path test goes first, so a path with COM in it stays a path.
  if (isPathText(t)) {
    dxbSetDrivePath(*p, velmora::utf16ToAnsi(t).substr(0, 99));
    p->transport = DXB_TRANSPORT_DRIVE;
    return;
  }
  if (t.find(u"COM") != std::u16string_view::npos) {
    size_t i = 0;
    while (i < t.size() && !(t[i] >= u'0' && t[i] <= u'9')) ++i;
    if (i == t.size()) return;
    int32_t port = 0;
    // The bound stops the number before it can overflow: the digits 12345678 end as 123456.
    for (; i < t.size() && t[i] >= u'0' && t[i] <= u'9' && port < 100000; ++i) port = port * 10 + (t[i] - u'0');
    p->serialPort = port;
    p->transport = DXB_TRANSPORT_SERIAL;
    return;
  }
  size_t open = t.find(u'(');
  size_t close = open == std::u16string_view::npos ? open : t.find(u')', open);
  if (open != std::u16string_view::npos && close != std::u16string_view::npos) {
    dxbSetUsbDisplayName(*p, t.substr(0, open));
    dxbSetUsbInstance(*p, t.substr(open + 1, close - open - 1));
    p->transport = DXB_TRANSPORT_USB;
  }
}

void InputParameters_Refresh(ConnectionParams* p) {
  if (!p) return;
  if (p->serialPort > 0) {
    p->transport = DXB_TRANSPORT_SERIAL;
    return;
  }
  std::string path = dxbDrivePath(*p);
  if (path.find(":\\") != std::string::npos || (!path.empty() && path[0] == '/')) {
    p->transport = DXB_TRANSPORT_DRIVE;
    return;
  }
  if (endedNonEmpty(*p, 63, 30) && endedNonEmpty(*p, 23, 20)) p->transport = DXB_TRANSPORT_USB;
}

}  // extern "C"
