// The programmer's boot-loader exchanges against a boot loader whose
// answers are wrong one byte at a time: the acknowledgement, the 0xE0
// behind it, an answer one byte short or one byte over; a read whose first
// byte the rule does not look at.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "fixture.h"
#include "flashsim/flashsim.h"
#include "flashtool/firmware.h"
#include "platform/ini_file.h"

namespace fttest {
namespace {

using namespace flashtool;

// One sector of 512 bytes, read back as one information area.
constexpr const char* kOneSector =
    "[ROM]\nSessionNum=1\n[Sector Session 1]\nStart=0\nEnd=511\nPageSize=512\n[INFO]\nStart=0\nEnd=511\n";

class BootReplyRules : public ::testing::Test {
protected:
  void SetUp() override {
    cfg.sectorSize = 512;
    sim = std::make_shared<flashsim::Instrument>(cfg);
    sim->setMode(flashsim::Instrument::Mode::BootLoader);
    line = std::make_unique<flashsim::PtyLink>(sim);
    ASSERT_TRUE(line->ok());
    const std::string path = line->slavePath();
    port.SetResolver([path](int) { return std::optional(path); });
    port.SetSleeper([](int) {});
    ASSERT_TRUE(port.Open(1, static_cast<int>(cfg.blBaud)));
    port.SetReadTimeout(200);
    std::string why;
    ASSERT_TRUE(fw.LoadIni(velmora::IniFile::parse(kOneSector), &why)) << why;
    fw.m_mtu = 256;
  }
  void TearDown() override {
    port.Close();
    line.reset();
  }
  bool Send(uint8_t command, int kind, std::span<const uint8_t> data = {}) {
    return fw.SendBootFrame(command, 0, kind, data, port);
  }

  flashsim::Instrument::Config cfg;
  std::shared_ptr<flashsim::Instrument> sim;
  std::unique_ptr<flashsim::PtyLink> line;
  CSerialPort port;
  CFirmware fw;
};

struct Spoil {
  const char* name;
  std::optional<uint8_t> first, second;
  int delta;
  bool taken;
};

void Arm(flashsim::Instrument& sim, uint8_t command, const Spoil& s) {
  sim.faults.firstByte.clear();
  sim.faults.secondByte.clear();
  sim.faults.answerDelta.clear();
  if (s.first) sim.faults.firstByte[command] = *s.first;
  if (s.second) sim.faults.secondByte[command] = *s.second;
  if (s.delta) sim.faults.answerDelta[command] = s.delta;
}

// An erase is answered 0x06 alone; a byte behind it does no harm.
TEST_F(BootReplyRules, EraseAcknowledgement) {
  const Spoil cases[] = {
      {"intact", {}, {}, 0, true},
      {"refused", 0x15, {}, 0, false},
      {"another byte", 0x07, {}, 0, false},
      {"nothing", {}, {}, -1, false},
      {"a byte over", {}, {}, 1, true},
  };
  for (const Spoil& c : cases) {
    SCOPED_TRACE(c.name);
    Arm(*sim, kBootErase, c);
    EXPECT_EQ(c.taken, Send(kBootErase, kKindErase));
  }
}

// A page write and the jump are answered 0x06 and 0xE0, each checked.
TEST_F(BootReplyRules, WriteAndRunAcknowledgements) {
  const std::array<uint8_t, 512> page = [] {
    std::array<uint8_t, 512> p{};
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(i * 3 + 1);
    return p;
  }();
  const Spoil cases[] = {
      {"intact", {}, {}, 0, true},
      {"refused", 0x15, {}, 0, false},
      {"another first byte", 0x07, {}, 0, false},
      {"another second byte", {}, 0xE1, 0, false},
      {"one byte short", {}, {}, -1, false},
      {"a byte over", {}, {}, 1, true},
  };
  for (const Spoil& c : cases) {
    SCOPED_TRACE(c.name);
    sim->faults = {};
    sim->setMode(flashsim::Instrument::Mode::BootLoader);
    ASSERT_TRUE(Send(kBootErase, kKindErase));
    Arm(*sim, kBootWrite, c);
    EXPECT_EQ(c.taken, Send(kBootWrite, kKindWrite, page)) << "write";
    // The flash holds the page whatever the answer said: run the complete
    // image, its answer spoiled the same way.
    sim->faults = {};
    if (!c.taken) {
      ASSERT_TRUE(Send(kBootErase, kKindErase));
      ASSERT_TRUE(Send(kBootWrite, kKindWrite, page));
    }
    Arm(*sim, kBootRun, c);
    EXPECT_EQ(c.taken, Send(kBootRun, kKindRun)) << "run";
    EXPECT_EQ(sim->mode(), flashsim::Instrument::Mode::App) << "the boot loader did start it";
  }
}

// A read's answer: one byte the rule does not look at, then the bytes
// asked for; one byte short fails after three tries, a byte over is left
// behind and not taken for the next piece.
TEST_F(BootReplyRules, ReadAnswerLength) {
  flashsim::Bytes flash(cfg.flashSize, 0xFF);
  for (size_t i = 0; i < 512; ++i) flash[i] = static_cast<uint8_t>(i * 5 + 2);
  sim->setFlash(flash);
  const Spoil cases[] = {
      {"intact", {}, {}, 0, true},
      {"another first byte", 0x15, {}, 0, true},
      {"one byte short", {}, {}, -1, false},
      {"a byte over", {}, {}, 1, true},
  };
  RecordingSink sink;
  Sleeper sleep = [](int) {};
  CFirmware::Transfer t{port, sink, sleep, false};
  for (const Spoil& c : cases) {
    SCOPED_TRACE(c.name);
    Arm(*sim, kBootRead, c);
    std::fill(fw.m_image.begin(), fw.m_image.end(), 0);
    EXPECT_EQ(c.taken ? 0 : 9, fw.HandleInfoAreas(t));
    if (c.taken) EXPECT_TRUE(std::equal(fw.m_image.begin(), fw.m_image.end(), flash.begin()));
  }
}

// The information answer: 0x06 and five zero-ended texts, as the boot
// loader gives it and spoiled one byte at a time.
TEST_F(BootReplyRules, InformationAnswer) {
  const auto frame = BuildBootFrame(kBootInfo, 0, {}, 0);
  const Spoil cases[] = {
      {"intact", {}, {}, 0, true},
      {"another first byte", 0x15, {}, 0, false},
      {"the last text unended", {}, {}, -1, false},
      {"a byte over", {}, {}, 1, true},
  };
  for (const Spoil& c : cases) {
    SCOPED_TRACE(c.name);
    Arm(*sim, kBootInfo, c);
    const flashsim::Bytes answer = sim->feed(frame.data(), frame.size(), cfg.blBaud);
    std::array<std::string, 5> texts;
    EXPECT_EQ(c.taken, ParseBootLoaderInfo(answer, texts));
    if (c.taken) {
      EXPECT_EQ(texts[0], "QELLoader");
      EXPECT_EQ(texts[1], cfg.blVersion);
      EXPECT_EQ(texts[2], cfg.platform);
    }
  }
}

}  // namespace
}  // namespace fttest
