// Relay escape and relay modes, cradle selection and the server start.
#include "channel.h"

using namespace corehelp;
using namespace std::chrono_literals;

namespace {

constexpr uint8_t kEscape[19] = {0x2A, 0x21, 0x2A, 0x40, 0x2A, 0x23, 0x2A, 0x21, 0x2A, 0x40,
                                 0x2A, 0x23, 0x2A, 0x21, 0x2A, 0x40, 0x2A, 0x23, 0x00};

// The settling wait after switching a relay is taken on the caller's stop
// event, so a stop cuts it short. A caller that gave none has no wait here:
// links opened without one (most module reads) then pay no fixed 100 ms per
// open and close, and the own event stays the discovery's timer alone.
void relayPause(LinkhelpChannel& c) {
  if (c.stopEvent) c.stopEvent->wait(50ms);
}

}  // namespace

extern "C" {

int Linkhelp_SetRelayMode(LinkhelpHandle h, DxbHeader header, int mode, int viaStation) {
  if (!h) return LINK_ERR_BAD_ARGUMENT;
  LinkhelpChannel& c = *h;
  const uint8_t m = static_cast<uint8_t>(mode);
  if (viaStation) {
    header.pipe = 0;
    clearBuffer(c, 0);
    if (!ownCommand(c, header, 0x5013, &m, 1)) return LINK_ERR_NO_ANSWER;
    if (mode == 0) return 0;
    relayPause(c);
    return 0;
  }
  int written = writeRaw(c, kEscape, sizeof kEscape, header.pipe);
  if (written < static_cast<int>(sizeof kEscape)) return LINK_ERR_ESCAPE_FAILED;
  relayPause(c);
  if (mode == 0) return 0;
  for (int i = 0; i < 3; ++i) {
    if (ownCommand(c, header, 0x423D, &m, 1)) {
      uint8_t drain[kLinkBufferSize];
      while (readRaw(c, drain, sizeof drain, header.pipe) > 0) {
      }
      return 0;
    }
  }
  return LINK_ERR_NO_ANSWER;
}

int Linkhelp_SelectCradle(LinkhelpHandle h, DxbHeader header, uint8_t* pipeOut, int cradleSelector) {
  if (!h) return LINK_ERR_BAD_ARGUMENT;
  LinkhelpChannel& c = *h;
  const int n = cradleSelector & 0x7F;
  if (n < 1 || n > 10) return LINK_ERR_BAD_CRADLE;
  clearBuffer(c, header.pipe);
  const uint8_t payload[2] = {0, static_cast<uint8_t>(n)};
  if (!ownCommand(c, header, 0x5012, payload, 2)) return LINK_ERR_NO_ANSWER;
  if (pipeOut) *pipeOut = 1;
  return 0;
}

int Linkhelp_StartServer(LinkhelpHandle h, uint16_t discoveryPort, uint16_t listPort, uint16_t dataPort) {
  if (!h) return 0;
  LinkhelpChannel& c = *h;
  if (!c.ownEvent) c.ownEvent = std::make_unique<velmora::ManualResetEvent>();
  if (discoveryPort) c.discoveryPort = discoveryPort;
  if (listPort == 0) return 1;
  if (!c.device) return 0;
  try {
    linkhelp::ComPtr<linkhelp::IServer> server;
    if (linkhelp::FAILED(c.device->QueryInterface(linkhelp::IID_IServer, server.putVoid())) || !server) return 0;
    c.server = server;
    c.para2 = {};
    c.para2.DevicePara.DeviceType = linkhelp::DT_TCP_SERVER;
    c.para2.DevicePara.dwDataPort = dataPort;
    c.para2.DevicePara.dwMaxClient = 20;
    c.para2.DevicePara.ReadTotalTimeout = 2000;
    c.listPort = listPort;
    return c.device->OpenDevice2(c.para2) == linkhelp::S_OK ? 1 : 0;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
