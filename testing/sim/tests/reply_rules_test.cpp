// The helper library's identity commands against an instrument whose
// replies are wrong the ways an instrument's can be: each checked field of
// the frame wrong on its own, and each reply's length at the edges of its
// rule (one byte short, exactly, one byte over), its bits several at once.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "corehelp/linkhelp_api.h"
#include "pty_channel.h"

namespace {

using velsim::Bytes;
using velsim::FrameField;
using velsim::Node;

class ReplyRules : public velsimtest::EndToEnd {
protected:
  void SetUp() override {
    EndToEnd::SetUp();
    onPty(inst);
    detectAndOpen();
    // A wrong reply is waited for in vain: keep each try short.
    Linkhelp_SetManualTotalTimeout(h, 300);
  }
  // `code` answers exactly `payload` from now on.
  void Answer(uint16_t code, Bytes payload) {
    inst->registerCommand(code, [payload](Node&, const velsim::Request&) { return velsim::Reply::ok(payload); });
  }
};

Bytes Filled(size_t n, uint8_t first = 'A') {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(first + i % 26);
  return b;
}

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Whatever field of the serial number's reply frame is wrong, no reply
// came; with the frame intact it reads. Version and address words are no
// part of a reply's rule and are not among them. The payload one byte short
// or over (the frame intact) is judged by the serial's own rule: the
// simulator's 5 packed bytes cut to 4 are below every rule, 6 are still
// packed (5..9).
TEST_F(ReplyRules, AFrameFieldWrongOnItsOwnOrAPayloadByteShortOrOver) {
  struct Case {
    const char* name;
    FrameField field;
    int delta;
    int expected;
  };
  const Case cases[] = {
      {"intact", FrameField::None, 0, 0},
      {"first sync byte", FrameField::Sync0, 0, LINK_ERR_NO_ANSWER},
      {"second sync byte", FrameField::Sync1, 0, LINK_ERR_NO_ANSWER},
      {"another command's code", FrameField::Code, 0, LINK_ERR_NO_ANSWER},
      {"code 0", FrameField::ZeroCode, 0, LINK_ERR_NO_ANSWER},
      {"length one short", FrameField::LengthShort, 0, LINK_ERR_NO_ANSWER},
      {"length one over", FrameField::LengthLong, 0, LINK_ERR_NO_ANSWER},
      {"header check", FrameField::HeaderCheck, 0, LINK_ERR_NO_ANSWER},
      {"frame check", FrameField::FrameCheck, 0, LINK_ERR_NO_ANSWER},
      {"payload one byte short", FrameField::None, -1, LINK_ERR_BAD_REPLY},
      {"payload one byte over", FrameField::None, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    velsim::Faults f;
    f.wrongField = c.field;
    f.payloadDelta = c.delta;
    f.onlyCode = 0x2020;
    inst->setFaults(f);
    char sn[32] = {};
    EXPECT_EQ(c.expected, Linkhelp_GetSerialNumber(h, sn, sizeof sn));
    if (c.expected == 0) EXPECT_STREQ("123-456789", sn);
    inst->setFaults({});
    // The spoiled frames left nothing behind that the next exchange takes.
    EXPECT_EQ(0, Linkhelp_GetAndCompareTheSN(h, "123-456789"));
  }
}

// Reading the serial number: packed replies of 5..9 bytes, text of 10..16.
TEST_F(ReplyRules, SerialNumberLengthsAtEachEdge) {
  const Bytes packed = {0x01, 0x23, 0x45, 0x67, 0x89, 0x11, 0x22, 0x33, 0x44, 0x55};
  struct Case {
    Bytes reply;
    int expected;
    std::string text;
  };
  const Case cases[] = {
      {{}, LINK_ERR_BAD_REPLY, ""},
      {Bytes(packed.begin(), packed.begin() + 4), LINK_ERR_BAD_REPLY, ""},
      {Bytes(packed.begin(), packed.begin() + 5), 0, "123-456789"},
      {Bytes(packed.begin(), packed.begin() + 6), 0, "123-456789"},
      {Bytes(packed.begin(), packed.begin() + 9), 0, "123-456789"},
      {Filled(10), 0, Text(Filled(10))},
      {Filled(16), 0, Text(Filled(16))},
      {Filled(17), LINK_ERR_BAD_REPLY, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.size());
    Answer(0x2020, c.reply);
    char sn[32] = {};
    EXPECT_EQ(c.expected, Linkhelp_GetSerialNumber(h, sn, sizeof sn));
    if (c.expected == 0) EXPECT_EQ(c.text, sn);
  }
}

// Comparing it: a packed reply of exactly 5 bytes; any other length below
// 10 is another serial number, above 16 a bad reply.
TEST_F(ReplyRules, ComparedSerialNumberLengthsAtEachEdge) {
  const Bytes packed = {0x01, 0x23, 0x45, 0x67, 0x89, 0x11, 0x22, 0x33, 0x44};
  struct Case {
    Bytes reply;
    const char* expectedText;
    int expected;
  };
  const Case cases[] = {
      {Bytes(packed.begin(), packed.begin() + 4), "123-456789", LINK_ERR_SN_MISMATCH},
      {Bytes(packed.begin(), packed.begin() + 5), "123-456789", 0},
      {Bytes(packed.begin(), packed.begin() + 5), "123-456788", LINK_ERR_SN_MISMATCH},
      {Bytes(packed.begin(), packed.begin() + 5), nullptr, LINK_ERR_SN_MISMATCH},
      {Bytes(packed.begin(), packed.begin() + 6), "123-456789", LINK_ERR_SN_MISMATCH},
      {Bytes(packed.begin(), packed.begin() + 9), "123-456789", LINK_ERR_SN_MISMATCH},
      {Filled(10), "ABCDEFGHIJ", 0},
      {Filled(10), "abcdefghij", LINK_ERR_SN_MISMATCH},  // case matters
      {Filled(16), "ABCDEFGHIJKLMNOP", 0},
      {Filled(17), "ABCDEFGHIJKLMNOPQ", LINK_ERR_BAD_REPLY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reply.size() << " " << (c.expectedText ? c.expectedText : "(null)"));
    Answer(0x2020, c.reply);
    EXPECT_EQ(c.expected, Linkhelp_GetAndCompareTheSN(h, c.expectedText));
  }
}

// The instrument id: one byte (byte 3) or four (reversed), nothing else.
TEST_F(ReplyRules, InstrumentIdLengthsAtEachEdge) {
  struct Case {
    Bytes reply;
    int expected;
    std::vector<uint8_t> id;
  };
  const Case cases[] = {
      {{}, LINK_ERR_BAD_REPLY, {}},
      {{0x42}, 0, {0, 0, 0, 0x42}},
      {{0x42, 0x43}, LINK_ERR_BAD_REPLY, {}},
      {{0x05, 0x03, 0x00}, LINK_ERR_BAD_REPLY, {}},
      {{0x05, 0x03, 0x02, 0x01}, 0, {0x01, 0x02, 0x03, 0x05}},
      {{0x05, 0x03, 0x02, 0x01, 0x00}, LINK_ERR_BAD_REPLY, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply.size());
    Answer(0x2021, c.reply);
    uint8_t id[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(c.expected, Linkhelp_GetInstrumentID(h, id));
    if (c.expected == 0) EXPECT_EQ(c.id, std::vector<uint8_t>(id, id + 4));
  }
}

// Model and product names: 1..100 bytes.
TEST_F(ReplyRules, NameLengthsAtEachEdge) {
  struct Name {
    const char* what;
    uint16_t code;
    int (*read)(LinkhelpHandle, char*, int);
  };
  for (const Name& name : {Name{"model", 0x2022, Linkhelp_GetModelName}, Name{"product", 0x2024, Linkhelp_GetProductName}})
    for (const size_t n : {size_t{0}, size_t{1}, size_t{100}, size_t{101}}) {
      SCOPED_TRACE(testing::Message() << name.what << " " << n);
      Answer(name.code, Filled(n));
      char text[128] = {};
      const int expected = n >= 1 && n <= 100 ? 0 : LINK_ERR_BAD_REPLY;
      EXPECT_EQ(expected, name.read(h, text, sizeof text));
      if (expected == 0) EXPECT_EQ(Text(Filled(n)), text);
    }
}

// The firmware version: at least 5 bytes; a 6-byte reply is read from its
// second byte, any other from its first.
TEST_F(ReplyRules, FirmwareVersionLengthsAtEachEdge) {
  struct Case {
    std::string reply;
    int expected;
    std::u16string text;
    int number;
  };
  const Case cases[] = {
      {"1.23", LINK_ERR_BAD_REPLY, u"", 0},
      {"1.23A", 0, u"V1.23A", 12301},
      {"x2.34B", 0, u"V2.34B", 23402},
      {"3.45C!!", 0, u"V3.45C", 34503},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    Answer(0x2023, Bytes(c.reply.begin(), c.reply.end()));
    char16_t text[16] = {};
    int number = -1;
    EXPECT_EQ(c.expected, Linkhelp_GetFirmwareVersion(h, text, &number, 16));
    if (c.expected == 0) {
      EXPECT_EQ(c.text, std::u16string(text));
      EXPECT_EQ(c.number, number);
    }
  }
}

// The boot loader's version: at least 7 bytes, bytes 1..6 its text.
TEST_F(ReplyRules, FwloadVersionLengthsAtEachEdge) {
  for (const std::string& reply : {std::string("\x00" "FW1.0", 6), std::string("\x00" "FW1.00", 7), std::string("\x00" "FW1.00x", 8)}) {
    SCOPED_TRACE(reply.size());
    Answer(0x7210, Bytes(reply.begin(), reply.end()));
    char text[16] = {};
    const int expected = reply.size() >= 7 ? 0 : LINK_ERR_BAD_REPLY;
    EXPECT_EQ(expected, Linkhelp_GetFwloadVersion(h, text, sizeof text));
    if (expected == 0) EXPECT_STREQ("FW1.00", text);
  }
}

// The system options: one byte or four; bits 0 and 1 of the last byte in
// both, bits 5 and 6 only in four; several bits at once, so that one bit's
// mask cannot pass for another's.
TEST_F(ReplyRules, SystemOptionLengthsAndBitsAtEachEdge) {
  struct Case {
    Bytes reply;
    int expected;
    uint8_t opt0, opt1, opt5, opt6;
    uint32_t raw;
  };
  const Case cases[] = {
      {{}, LINK_ERR_BAD_REPLY, 0, 0, 0, 0, 0},
      {{0x63}, 0, 1, 1, 0, 0, 0x63},  // bits 5 and 6 of a one-byte reply are not read
      {{0x63, 0x00}, LINK_ERR_BAD_REPLY, 0, 0, 0, 0, 0},
      {{0x12, 0x34, 0x63}, LINK_ERR_BAD_REPLY, 0, 0, 0, 0, 0},
      {{0x12, 0x34, 0x56, 0x63}, 0, 1, 1, 1, 1, 0x12345663},
      {{0x12, 0x34, 0x56, 0x22}, 0, 0, 1, 1, 0, 0x12345622},
      {{0xFF, 0xFF, 0xFF, 0x41}, 0, 1, 0, 0, 1, 0xFFFFFF41},
      {{0x12, 0x34, 0x56, 0x63, 0x00}, LINK_ERR_BAD_REPLY, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.reply.size() << " " << std::hex << (c.reply.empty() ? 0 : c.reply.back()));
    Answer(0x2025, c.reply);
    uint8_t o0 = 9, o1 = 9, o5 = 9, o6 = 9;
    uint32_t raw = 9;
    EXPECT_EQ(c.expected, Linkhelp_GetSysOptions(h, &o0, &o1, &o5, &o6, &raw));
    // Every output is set first, whatever the reply.
    EXPECT_EQ(c.opt0, o0);
    EXPECT_EQ(c.opt1, o1);
    EXPECT_EQ(c.opt5, o5);
    EXPECT_EQ(c.opt6, o6);
    EXPECT_EQ(c.raw, raw);
  }
}

// Special information: a length byte and the text; 2..15 for kind 0,
// 2..63 for kind 1; the stated length, no more than the reply holds.
TEST_F(ReplyRules, SpecialInfoLengthsAtEachEdge) {
  struct Case {
    uint8_t kind;
    uint8_t stated;
    size_t sent;  // text bytes after the length byte
    int expected;
    size_t copied;
  };
  const Case cases[] = {
      {0, 1, 1, LINK_ERR_BAD_REPLY, 0}, {0, 2, 2, 0, 2},   {0, 15, 15, 0, 15}, {0, 16, 16, LINK_ERR_BAD_REPLY, 0},
      {1, 1, 1, LINK_ERR_BAD_REPLY, 0}, {1, 2, 2, 0, 2},   {1, 63, 63, 0, 63}, {1, 64, 64, LINK_ERR_BAD_REPLY, 0},
      {0, 10, 4, 0, 4},  // states more than it holds
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " stated " << int(c.stated) << " sent " << c.sent);
    Bytes reply{c.stated};
    const Bytes text = Filled(c.sent);
    reply.insert(reply.end(), text.begin(), text.end());
    Answer(0x6028, reply);
    uint8_t out[80];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(c.expected, Linkhelp_GetSpecialInfo(h, c.kind, out, sizeof out));
    if (c.expected == 0) EXPECT_EQ(Text(Filled(c.copied)), std::string(out, out + c.copied));
  }
  uint8_t out[8];
  EXPECT_EQ(LINK_ERR_BAD_ARGUMENT, Linkhelp_GetSpecialInfo(h, 2, out, sizeof out));
}

}  // namespace
