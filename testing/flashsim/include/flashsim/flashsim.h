#pragma once
// velflashsim: what the programmer talks to, for its tests and benchmark.
// An instrument with an application (packet or text protocol), a boot
// loader over a flash map and an LPC2000 ISP target; serial relays; a pty
// transport that reads the baud rate the programmer set on its side, turns
// bytes sent at another rate into noise and can pace the line.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "velsim/node.h"
#include "velsim/transport.h"

namespace flashsim {

using Bytes = std::vector<uint8_t>;

// Anything that answers bytes: the instrument, a relay, or a velsim::Node.
class BytePeer {
public:
  virtual ~BytePeer() = default;
  // The rate the peer listens at; 0 takes any rate (auto-baud).
  virtual uint32_t listenBaud() const = 0;
  // What was written on the line (already noise when the rates differ);
  // lineBaud is the rate the programmer's side is set to.
  virtual Bytes feed(const uint8_t* data, size_t size, uint32_t lineBaud) = 0;
};

// The noise a UART makes of bytes sent at the wrong rate: never a byte that
// could start a probe, a frame, a text query or an auto-baud request.
Bytes Garble(const uint8_t* data, size_t size);

// Adapts a velsim::Node (packet protocol and probes) at one rate.
class NodePeer : public BytePeer {
public:
  NodePeer(std::shared_ptr<velsim::Node> node, uint32_t baud) : node_(std::move(node)), baud_(baud) {}
  uint32_t listenBaud() const override { return baud_; }
  Bytes feed(const uint8_t* data, size_t size, uint32_t) override { return node_->feed(data, size); }

private:
  std::shared_ptr<velsim::Node> node_;
  uint32_t baud_;
};

struct FlashFaults {
  int nakFrame = -1;             // the k-th page write (0-based) is refused once
  int nakFrom = -1;              // every page write from the k-th on is refused
  bool silentBootLoader = false;  // no answer to anything in the boot loader
  int eraseDelayMs = 0;          // slow erase
  bool eraseAckTail = false;     // an erase answered 0x06 with a stray 0xE0 behind it
  bool refuseRun = false;        // B4 refused
  bool silentIdentity = false;   // the application does not answer 0x2021/0x2023
  // ISP target
  bool silentSync = false;
  bool echoQuestion = false;     // answers "?" with "?\r\n"
  bool unknownPartId = false;
  bool echoMismatch = false;     // echoes commands with one character changed
  bool resendChecksum = false;   // every checksum answered "RESEND"
  // Boot-loader answers wrong one byte at a time, by command (0xB0..0xB4):
  // the first byte (the acknowledgement, or the byte before a read's data)
  // replaced, the second byte (0xE0 behind a page write's or a jump's
  // acknowledgement) replaced, or the answer made this many bytes shorter
  // (< 0) or longer (> 0, zero bytes added).
  std::map<uint8_t, uint8_t> firstByte, secondByte;
  std::map<uint8_t, int> answerDelta;
};

// The instrument: application, boot loader and ISP target in one.
class Instrument : public BytePeer {
public:
  enum class Mode { App, BootLoader, Isp };
  struct Config {
    uint32_t id = 0x05030000;
    std::string firmware = "V1.23A";
    int protocol = 0;  // 1: bracketed text protocol
    uint32_t appBaud = 19200, blBaud = 115200;
    bool hasBootLoader = true;
    std::string blVersion = "2.10";
    std::string platform = "VELMORA-ARM7";
    // Flash of the boot loader's map: sectors of sectorSize from 0.
    uint32_t flashSize = 0x80000, sectorSize = 0x1000;
    std::string partId = "100794131";  // LPC2214
    int32_t address1 = 5, address2 = 1;
    uint8_t dxbVersion = 19;
  };
  explicit Instrument(Config config);
  // An instrument whose application is `app` as it stands (its identity,
  // items and commands), with this boot loader behind it: the application's
  // jump to the boot loader is added to it, and an image started from the
  // boot loader sets its firmware version.
  Instrument(Config config, std::shared_ptr<velsim::Node> app);
  uint32_t listenBaud() const override;
  Bytes feed(const uint8_t* data, size_t size, uint32_t lineBaud) override;

  FlashFaults faults;
  Mode mode() const;
  void setMode(Mode m);
  // The flash as the boot loader or the ISP target left it.
  Bytes flash() const;
  void setFlash(const Bytes& flash);
  std::string firmware() const;
  // The version mark of the image in the flash, whether it runs or not.
  std::string versionInFlash() const;
  int pageWrites() const { return pageWrites_; }
  int erases() const { return erases_; }
  int runs() const { return runs_; }
  bool appStarted() const { return appStarted_; }
  std::shared_ptr<velsim::Node> node() const { return node_; }
  // Requests of the ISP target, in order.
  std::vector<std::string> ispCommands() const;

private:
  Bytes bootLoader(const uint8_t* data, size_t size);
  Bytes isp(const uint8_t* data, size_t size);
  Bytes text(const uint8_t* data, size_t size);
  Bytes ispCommand(const std::string& line);
  // The boot loader starts the application; the ISP's start routine runs
  // whatever the flash holds (a boot loader carries its mark).
  void startProgram(bool fromIsp);

  Config cfg_;
  std::shared_ptr<velsim::Node> node_;
  mutable std::recursive_mutex mutex_;
  Mode mode_ = Mode::App;
  Bytes flash_;
  // A page refused and not written since, or an erase with no write after
  // it: the image is not complete and B4 refuses to start it.
  std::set<uint32_t> refusedPages_;
  bool erasedSinceWrite_ = false;
  Bytes in_;
  int pageWrites_ = 0, erases_ = 0, runs_ = 0, writeCount_ = 0;
  bool appStarted_ = false;
  // ISP
  bool synced_ = false, unlocked_ = false;
  std::set<int> prepared_;
  Bytes ram_;
  uint32_t ramBase_ = 0x40000000;
  uint32_t writeAddr_ = 0, writeLeft_ = 0, lineCount_ = 0, lineSum_ = 0;
  std::vector<std::string> ispLog_;
};

// LPC2214 sectors, as the sim's ISP target lays them out.
struct IspSector {
  uint32_t start, size;
};
std::vector<IspSector> Lpc2214Sectors();

// A serial relay (RelayType 1 or 2) in front of downstream peers, one per
// port. It answers only frames addressed with its own address words.
class Relay : public BytePeer {
public:
  struct Config {
    uint32_t id = 0x02000000;
    uint32_t baud = 9600;
    int32_t address1 = 1, address2 = 1;  // relay id, host id
    uint8_t version = 19;
    int unitRevision = 1;  // 0x4085 layout: 1 (two path bytes) or 2 (length + path)
    // Units reported by 0x4085: path, id, text.
    struct Unit {
      std::vector<uint8_t> path;
      uint32_t id;
      std::string text;
    };
    std::vector<Unit> units;
    bool failSelect = false;  // refuses selecting a device
    bool failCancel = false;  // refuses cancelling every selection
  };
  explicit Relay(Config config);
  uint32_t listenBaud() const override { return cfg_.baud; }
  Bytes feed(const uint8_t* data, size_t size, uint32_t lineBaud) override;
  // The peer behind UART port n (as the programmer addresses it).
  void attach(uint8_t port, std::shared_ptr<BytePeer> peer);
  std::vector<uint16_t> seen() const;
  uint32_t portBaud(uint8_t port) const;
  int selected() const { return selected_; }
  uint8_t mode() const { return mode_; }

private:
  Bytes frame(uint16_t code, uint8_t flags, const Bytes& payload);
  Bytes handle(uint16_t code, uint8_t revision, const Bytes& payload);

  Config cfg_;
  mutable std::recursive_mutex mutex_;
  std::map<uint8_t, std::shared_ptr<BytePeer>> ports_;
  std::map<uint8_t, uint32_t> portBaud_;
  uint8_t through_ = 0;  // the port set up last, passed through in link mode 2
  bool switched_ = false;
  int selected_ = 0;
  uint8_t mode_ = 1;
  Bytes in_;
  std::vector<uint16_t> seen_;
};

// The master side of a pty pair; the programmer opens slavePath().
class PtyLink {
public:
  explicit PtyLink(std::shared_ptr<BytePeer> peer);
  ~PtyLink();
  const std::string& slavePath() const { return slave_; }
  bool ok() const { return fd_ >= 0; }
  // Paces both directions at the rate the programmer set.
  void setThrottle(bool on) { throttle_ = on; }
  uint32_t lineBaud() const;
  uint64_t bytesIn() const { return bytesIn_; }
  // Waits, at most `limit`, until this side has read every byte the
  // programmer wrote before the call and answered it. A purge on the
  // programmer's side discards what this side has not read yet, as a UART
  // drops bytes still unsent; a test that cuts the programmer's pauses short
  // waits here instead, so a purge never eats the bytes just written.
  bool waitTaken(std::chrono::milliseconds limit) const;

private:
  void run(std::stop_token st);
  std::shared_ptr<BytePeer> peer_;
  int fd_ = -1, slaveKeep_ = -1;
  std::string slave_;
  std::atomic<bool> throttle_{false};
  std::atomic<uint64_t> bytesIn_{0};
  int wake_ = -1;  // eventfd: a waitTaken asks the reader for a look
  mutable std::mutex takenMutex_;
  mutable std::condition_variable takenChanged_;
  mutable uint64_t asked_ = 0;
  uint64_t taken_ = 0;
  velsim::LinePacer rx_, tx_;
  std::jthread thread_;
};

}  // namespace flashsim
