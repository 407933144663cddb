// Frames written out byte by byte from FORMAT.md (little-endian fields,
// CRC-16/CCITT-FALSE over the header and over the whole frame), compared with
// what the library builds and with what it parses out of them. A field in the
// wrong place or the wrong byte order in both the builder and the parser
// would pass every round trip; it cannot pass these.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nodrel/nodrel.h"

namespace {

struct Golden {
  // A test's name shows this instead of the bytes (addresses) of the case.
  friend void PrintTo(const Golden& c, std::ostream* os) { *os << c.name; }
  const char* name;
  bool withRevision;  // built with SetDXBPacket2 (else SetDXBPacket, no revision)
  int version;
  uint32_t revision;  // revision in a request, flags in a reply
  uint32_t code;
  int32_t address1, address2;
  std::vector<uint8_t> payload;
  std::vector<uint8_t> frame;
};

const Golden kFrames[] = {
    {"request_without_payload", true, 21, 0x01, 0x2021, 5, 1, {},
     {0xA5, 0x5A, 0x15, 0x01, 0x21, 0x20, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA9, 0x47,
      0x5D, 0x2F}},
    {"request_with_payload", true, 21, 0x02, 0x2085, 5, 1, {0x08, 0x00, 0x10},
     {0xA5, 0x5A, 0x15, 0x02, 0x85, 0x20, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x00, 0x8A, 0x14,
      0x08, 0x00, 0x10, 0x77, 0x36}},
    {"reply_without_payload", true, 21, 0x04, 0x2121, 5, 1, {},
     {0xA5, 0x5A, 0x15, 0x04, 0x21, 0x21, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2E, 0xDF,
      0xCE, 0xDF}},
    {"reply_with_payload", true, 21, 0x00, 0x2123, 5, 1, {'V', '1', '.', '2', '3', 'A'},
     {0xA5, 0x5A, 0x15, 0x00, 0x23, 0x21, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0xCF, 0x76,
      0x56, 0x31, 0x2E, 0x32, 0x33, 0x41, 0xD4, 0x56}},
    // A revision query: revision 0xFF and no payload; the answer is empty
    // with the command's revision (3) in its flags byte.
    {"revision_query", false, 21, 0xFF, 0x2085, 5, 1, {},
     {0xA5, 0x5A, 0x15, 0xFF, 0x85, 0x20, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE1, 0xDE,
      0x17, 0xD2}},
    {"revision_answer", true, 21, 0x03, 0x2185, 5, 1, {},
     {0xA5, 0x5A, 0x15, 0x03, 0x85, 0x21, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF3, 0xDC,
      0x55, 0xC3}},
    // A refusal of 0x2085 for its revision: code 0x7103, payload the refused
    // command's code.
    {"refusal", true, 21, 0x00, 0x7103, 5, 1, {0x85, 0x20},
     {0xA5, 0x5A, 0x15, 0x00, 0x03, 0x71, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x43, 0xC5,
      0x85, 0x20, 0x54, 0xB3}},
    // An older protocol version with address words other than 5 and 1.
    {"older_version_other_addresses", false, 19, 0xFF, 0x4085, 0x0102, 0x0304, {0x20},
     {0xA5, 0x5A, 0x13, 0xFF, 0x85, 0x40, 0x02, 0x01, 0x00, 0x00, 0x04, 0x03, 0x00, 0x00, 0x01, 0x00, 0x12, 0x52,
      0x20, 0x03, 0x34}},
};

class GoldenFrame : public ::testing::TestWithParam<Golden> {};

TEST_P(GoldenFrame, BuiltByteForByte) {
  const Golden& g = GetParam();
  uint8_t packet[NODREL_MAX_FRAME];
  int length = 0;
  const void* payload = g.payload.empty() ? nullptr : g.payload.data();
  const int n = static_cast<int>(g.payload.size());
  const int ok = g.withRevision
                     ? SetDXBPacket2(packet, &length, g.version, g.address1, g.address2, g.code, g.revision, payload, n)
                     : SetDXBPacket(packet, &length, g.version, g.address1, g.address2, g.code, payload, n);
  ASSERT_NE(ok, 0);
  EXPECT_EQ(std::vector<uint8_t>(packet, packet + length), g.frame);
}

TEST_P(GoldenFrame, ParsedFieldByField) {
  const Golden& g = GetParam();
  // Garbage in front, as a link delivers it, and the frame behind it.
  std::vector<uint8_t> gather(NODREL_MAX_FRAME, 0);
  const uint8_t noise[] = {0x7B, 0x80, 0x7D, 0xA5};
  std::memcpy(gather.data(), noise, sizeof noise);
  std::memcpy(gather.data() + sizeof noise, g.frame.data(), g.frame.size());
  int count = static_cast<int>(sizeof noise + g.frame.size());
  std::vector<uint8_t> work(NODREL_MAX_FRAME), payload(NODREL_MAX_FRAME);
  int used = 0, a1 = 0, a2 = 0, code = 0, payloadLength = -1;
  uint8_t version = 0, flags = 0;
  ASSERT_EQ(GetDXBPacket2(work.data(), &used, &version, &a1, &a2, &code, &flags, payload.data(), &payloadLength,
                          gather.data(), &count, 0),
            1);
  EXPECT_EQ(used, static_cast<int>(sizeof noise + g.frame.size()));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(version, g.version);
  EXPECT_EQ(flags, g.revision);
  EXPECT_EQ(static_cast<uint32_t>(code), g.code);
  EXPECT_EQ(a1, g.address1);
  EXPECT_EQ(a2, g.address2);
  ASSERT_EQ(payloadLength, static_cast<int>(g.payload.size()));
  EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + payloadLength), g.payload);
  EXPECT_EQ(std::vector<uint8_t>(work.begin(), work.begin() + static_cast<long>(g.frame.size())), g.frame);

  // The looking parser finds it at the same place and leaves the bytes alone.
  std::vector<uint8_t> bytes(noise, noise + sizeof noise);
  bytes.insert(bytes.end(), g.frame.begin(), g.frame.end());
  const int total = static_cast<int>(bytes.size());
  int offset = -1, frameLength = -1;
  ASSERT_NE(GetDXBPacket(bytes.data(), &total, &offset, &frameLength, nullptr, nullptr, nullptr, &code, nullptr,
                         payload.data(), &payloadLength),
            0);
  EXPECT_EQ(offset, static_cast<int>(sizeof noise));
  EXPECT_EQ(frameLength, static_cast<int>(g.frame.size()));
  EXPECT_EQ(static_cast<uint32_t>(code), g.code);
}

// One wrong check byte in either CRC and the frame is not a frame.
TEST_P(GoldenFrame, EitherCheckWrongIsRefused) {
  const Golden& g = GetParam();
  for (size_t at : {size_t{16}, size_t{17}, g.frame.size() - 2, g.frame.size() - 1}) {
    std::vector<uint8_t> bytes = g.frame;
    bytes[at] ^= 0x01;
    const int total = static_cast<int>(bytes.size());
    EXPECT_EQ(GetDXBPacket(bytes.data(), &total, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr),
              0)
        << at;
  }
}

INSTANTIATE_TEST_SUITE_P(FromTheFormat, GoldenFrame, ::testing::ValuesIn(kFrames),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
