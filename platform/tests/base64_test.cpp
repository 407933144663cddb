/*
 * Fixed tables pin down the encoder's padding and where the decoder stops, and a round trip over
 * growing binary prefixes ties the two together.
 */
#include <gtest/gtest.h>

#include "platform/base64.h"

using velmora::Base64DecodeToString;
using velmora::Base64Encode;

TEST(Base64, EncodeTable) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe", "//4="}};
  for (auto& c : cases) EXPECT_EQ(Base64Encode(std::string_view(c.in)), c.out) << c.in;
}

TEST(Base64, DecodeStopsAndNeverFails) {
  // In "Zm9vY" the fifth character carries only 6 bits, too few for a byte. The case with an
  // embedded zero passes its length, 9, since a plain literal would end at that zero.
  struct Case { std::string in; std::string out; } cases[] = {
      {"", ""},
      {"Zm9vYmFy", "foobar"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE", "fooba"},            // no padding needed
      {"Zm9vY", "foo"},                // lone trailing character gives nothing
      {"Zm9v=Zm9v", "foo"},            // stops at the first '='
      {"Zm9v*Zm9v", "foo"},            // stops at a foreign character
      {std::string("Zm9v\0Zm9v", 9), "foo"},
      {"!!!", ""},
  };
  for (auto& c : cases) EXPECT_EQ(Base64DecodeToString(c.in), c.out) << c.in;
}

TEST(Base64, AllByteValuesRoundTrip) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // 37 leaves 1 when divided by 3, so the lengths 0, 37 and 74 already meet all three padding
  // cases.
  for (size_t n = 0; n <= all.size(); n += 37)
    EXPECT_EQ(Base64DecodeToString(Base64Encode(all.substr(0, n))), all.substr(0, n));
}
