#pragma once
// The device channel behind a LinkhelpHandle. Internal to corehelp; the tests
// reach it through this header.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corehelp/dxb_header.h"
#include "corehelp/linkhelp_api.h"
#include "corehelp/station.h"
#include "linkhelp/com.h"
#include "linkhelp/device.h"
#include "linkhelp/records.h"
#include "platform/manual_reset_event.h"

constexpr int kLinkBufferSize = 2048;

struct LinkhelpChannel {
  linkhelp::ComPtr<linkhelp::IDevice> device;
  linkhelp::ComPtr<linkhelp::IServer> server;
  linkhelp::DevicePara para;
  linkhelp::DevicePara2 para2;
  uint8_t request[kLinkBufferSize] = {};
  uint8_t reply[kLinkBufferSize] = {};
  uint8_t gather[kLinkBufferSize] = {};
  uint8_t work[kLinkBufferSize] = {};
  const uint8_t* lastReply = nullptr;
  int lastReplyLength = 0;
  uint16_t lastReplyCode = 0;
  DxbHeader header;
  std::unique_ptr<velmora::ManualResetEvent> ownEvent;
  velmora::ManualResetEvent* stopEvent = nullptr;
  uint16_t listPort = 0;
  uint16_t discoveryPort = 0;
  std::vector<StationInfo> stations;
  // Where discovery sends its datagram; tests point it at a loopback or
  // namespace address instead of the real network's broadcast.
  std::string discoveryAddress = "255.255.255.255";
};

namespace corehelp {

// Makes a transport Device object for a ProgID; tests put a scripted device
// in its place. Returns an empty pointer on failure.
using DeviceFactory = std::function<linkhelp::ComPtr<linkhelp::IDevice>(const char* progId)>;
void setDeviceFactory(DeviceFactory factory);  // empty: the transport server's own
linkhelp::ComPtr<linkhelp::IDevice> createDevice(const char* progId);

// The exchange at the heart of all SendAndRecv functions. status may be null.
int exchange(LinkhelpChannel& c, const DxbHeader& h, uint32_t word, const void* payload, int length,
             uint32_t* status, const uint8_t** reply, int* replyLength, int tries);

// One of the channel's own commands: the revision asked over the own header,
// then 3 tries over h; the reply is kept in the channel. Returns 1 / 0.
int ownCommand(LinkhelpChannel& c, const DxbHeader& h, uint16_t code, const void* payload, int length,
               uint32_t* status = nullptr);

uint8_t inquiryRevision(LinkhelpChannel& c, uint16_t code);

// Tells the process's watcher (Linkhelp_SetLostWatch) that an exchange or an
// open over the channel's link ended for want of the instrument.
void noteLinkLost(const LinkhelpChannel& c);

int writeRaw(LinkhelpChannel& c, const void* data, int length, uint8_t pipe);
int readRaw(LinkhelpChannel& c, void* buffer, int maximum, uint8_t pipe);
int clearBuffer(LinkhelpChannel& c, uint8_t pipe);
int reopenWithPara(LinkhelpChannel& c);

// Waits up to ms on the stop event (or the own event when there is none):
// false when a stop cut it short.
bool pause(LinkhelpChannel& c, std::chrono::milliseconds ms);

// Station discovery and its reply decoding.
// `cancel`, when given, also ends the wait for answers.
void discoverStations(LinkhelpChannel& c, const velmora::ManualResetEvent* cancel = nullptr);
void fillStationInfo(StationInfo& s, const char* senderIp, const uint8_t* reply, size_t length);

}  // namespace corehelp
