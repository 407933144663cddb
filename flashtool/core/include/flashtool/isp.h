#pragma once
// Loading an image into an NXP LPC2000 controller through its serial ISP
// protocol, for instruments whose boot loader does not answer.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "flashtool/road_sink.h"
#include "flashtool/serial_port.h"

namespace flashtool {

struct LpcSector {
  uint32_t start, size;
};
struct LpcChipRecord {
  const char* name;
  const char* partId;
  uint32_t ramAddress;
  uint32_t chunk;
  int sectors;
  char layout;  // 'A', 'B' or 'C'
};
const std::vector<LpcChipRecord>& LpcChipTable();
const LpcChipRecord* FindLpcChip(std::string_view partId);
LpcSector LpcSectorOf(const LpcChipRecord& chip, int index);

// Sets user-flash mapping and jumps to 0: ldr r0,[pc,#12]; mov r1,#1;
// str r1,[r0]; mov r0,#0; bx r0; then the memory-mapping register.
extern const std::array<uint8_t, 24> kIspStartRoutine;

// One UU-encoded line of n (<= 45) bytes, no line end; a 6-bit 0 is '`'.
std::string UuencodeLine(std::span<const uint8_t> src);

constexpr uint32_t kIspImageSize = 0x80000;
constexpr size_t kIspReplyCap = 4096;

class IspLoader {
public:
  IspLoader(CSerialPort& port, RoadSink& sink, Sleeper sleep);

  // Data bytes of the HEX text, or -2 for a bad text.
  int LoadHex(std::string_view text);
  // The eight vector words must add up to 0 for the chip to take the code.
  void VectorChecksum();
  bool HasData(uint32_t first, uint32_t last) const;
  void ReadImage(uint32_t address, uint32_t length, uint8_t* dest) const;
  int Progress() const;

  // Runs a whole load on the calling thread; true when it finished. Every
  // wait is bounded by the port's read window times the step's allowance.
  bool Run(std::string_view hexText);

  int State() const { return state_; }
  IspFailStage FailStage() const { return failStage_; }
  const std::string& Text() const { return text_; }
  const std::vector<uint8_t>& Image() const { return image_; }

  // The state machine's events, exposed for the fuzz target.
  bool Init(std::string_view hexText);
  void Step(int event);
  void OnReceive(const uint8_t* bytes, size_t count);
  void Tick();

private:
  void send(const std::string& text, int allowance, bool echo = true);
  void fail(std::string text);
  int lines() const;
  bool replyIs(std::string_view s) const { return reply_ == s; }
  void advanceChunk();
  void sendDataLine();

  CSerialPort& port_;
  RoadSink& sink_;
  Sleeper sleep_;
  std::vector<uint8_t> image_, used_;
  int dataBytes_ = 0;
  int state_ = 0;
  IspFailStage failStage_ = IspFailStage::NotSynchronised;
  std::string text_;
  const LpcChipRecord* chip_ = nullptr;
  int sector_ = 0;
  uint32_t offset_ = 0;
  uint32_t transfer_ = 0, left_ = 0;
  int linesSent_ = 0;
  uint32_t checksum_ = 0;
  bool wrap_ = false;
  int syncCount_ = 0;
  std::string echo_;
  size_t echoAt_ = 0;
  bool listening_ = false;
  std::string reply_;
  int wait_ = 0;
};

}  // namespace flashtool
