#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "corehelp/lzari.h"
#include "lzari_oracle.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct HandleDeleter {
  void operator()(LZARIInternal* h) const { LZARI_destroy(h); }
};
using Handle = std::unique_ptr<LZARIInternal, HandleDeleter>;

Handle makeHandle() { return Handle(LZARI_create()); }

Bytes compress(LZARIInternal* h, const Bytes& in) {
  uint8_t* out = nullptr;
  int n = -1;
  EXPECT_EQ(LZARI_Compress(h, in.data(), static_cast<uint32_t>(in.size()), &out, &n), 1);
  Bytes result(out, out + n);
  LZARI_Release(h);
  return result;
}

// Expands and checks the zero byte after the counted output; a failure's
// code goes to *error.
bool expand(LZARIInternal* h, const Bytes& in, Bytes& result, int* error = nullptr) {
  uint8_t* out = nullptr;
  int n = -1;
  const int ok = LZARI_UnCompress(h, in.data(), static_cast<int>(in.size()), &out, &n);
  if (error) *error = LZARI_GetLastError(h);
  result.clear();
  if (ok && n > 0) {
    EXPECT_EQ(out[n], 0) << "no zero byte after the output";
    result.assign(out, out + n);
  }
  LZARI_Release(h);
  return ok == 1;
}

Bytes text(size_t n, uint32_t seed) {
  static const char* words[] = {"gas ", "sensor ", "calibration ", "bump ", "test ", "LEL ", "H2S ",
                                "CO ", "O2 ", "alarm ", "peak ", "\r\n", "instrument ", "0.5 ", "ppm "};
  std::mt19937 rng(seed);
  Bytes b;
  while (b.size() < n) {
    const char* w = words[rng() % 15];
    b.insert(b.end(), w, w + std::strlen(w));
  }
  b.resize(n);
  return b;
}

Bytes randomBytes(size_t n, uint32_t seed, unsigned alphabet = 256) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<uint8_t>(rng() % alphabet);
  return b;
}

struct GoldenCase {
  const char* name;
  Bytes input;
};

std::vector<GoldenCase> goldenCases() {
  return {
      {"empty", {}},
      {"one byte", {'A'}},
      {"10000 x a", Bytes(10000, 'a')},
      {"59 bytes", text(59, 1)},
      {"60 bytes", text(60, 2)},
      {"61 bytes", text(61, 3)},
      {"4036 bytes", text(4036, 4)},
      {"4096 bytes", text(4096, 5)},
      {"8193 bytes", text(8193, 6)},
      {"64 KiB random", randomBytes(65536, 7)},
      {"spaces like the ring's start", Bytes(300, ' ')},
      {"zeros", Bytes(5000, 0)},
  };
}

TEST(Lzari, GoldenStreamsMatchTheStepByStepCoder) {
  auto h = makeHandle();
  ASSERT_TRUE(h);
  for (const auto& c : goldenCases()) {
    SCOPED_TRACE(c.name);
    const Bytes ours = compress(h.get(), c.input);
    const Bytes theirs = lzari_oracle::compress(c.input);
    ASSERT_EQ(ours, theirs);
    ASSERT_GE(ours.size(), 4u);
    EXPECT_EQ(ours[0] | ours[1] << 8 | ours[2] << 16 | ours[3] << 24, static_cast<int>(c.input.size()));
    Bytes back;
    ASSERT_TRUE(expand(h.get(), ours, back));
    EXPECT_EQ(back, c.input);
    EXPECT_EQ(lzari_oracle::expand(ours), c.input);
  }
}

TEST(Lzari, EmptyInputIsFourZeroBytes) {
  auto h = makeHandle();
  EXPECT_EQ(compress(h.get(), {}), (Bytes{0, 0, 0, 0}));
  uint8_t marker = 7;
  uint8_t* out = &marker;
  int n = -1;
  const Bytes empty{0, 0, 0, 0};
  EXPECT_EQ(LZARI_UnCompress(h.get(), empty.data(), 4, &out, &n), 1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(out, &marker) << "output must be left as it was";
}

// Runs are where the coder leans on its longest matches and the ring's
// wrap; the byte values include the ring's own fill (space) and the extremes.
TEST(Lzari, RepeatedCharacterShrinksAndComesBack) {
  auto h = makeHandle();
  struct Case {
    size_t n;
    uint8_t value;
  } cases[] = {{10000, 'a'}, {4097, ' '}, {100000, 0x00}, {65536, 0xFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " x " + std::to_string(c.value));
    const Bytes in(c.n, c.value);
    const Bytes z = compress(h.get(), in);
    EXPECT_LT(z.size(), in.size() / 20);
    Bytes back;
    ASSERT_TRUE(expand(h.get(), z, back));
    EXPECT_EQ(back, in);
  }
}

TEST(Lzari, RandomRoundTripsAgreeWithTheStepByStepCoder) {
  auto h = makeHandle();
  std::mt19937 rng(99);
  for (int round = 0; round < 60; ++round) {
    const size_t n = rng() % (round < 40 ? 300 : 20000);
    const unsigned alphabet = 1 + rng() % 256;
    const Bytes in = (round % 3 == 0) ? text(n, rng()) : randomBytes(n, rng(), alphabet);
    SCOPED_TRACE("round " + std::to_string(round) + " n " + std::to_string(n));
    const Bytes z = compress(h.get(), in);
    ASSERT_EQ(z, lzari_oracle::compress(in));
    Bytes back;
    ASSERT_TRUE(expand(h.get(), z, back));
    ASSERT_EQ(back, in);
  }
}

// The coder moves bits in words and keeps its counts in blocks: sizes around
// word and block edges, runs that keep the model rescaling, data that repeats
// whole matches, and a mix long enough to drift through every symbol order.
TEST(Lzari, WordAndBlockEdgesAgreeWithTheStepByStepCoder) {
  auto h = makeHandle();
  struct Case {
    std::string name;
    Bytes input;
  };
  std::vector<Case> cases;
  for (size_t n : {2u, 3u, 7u, 8u, 9u, 15u, 16u, 17u, 31u, 32u, 33u, 63u, 64u, 65u, 127u, 128u, 129u})
    cases.push_back({"random " + std::to_string(n), randomBytes(n, static_cast<uint32_t>(n))});
  for (size_t n : {4095u, 4096u, 4097u, 4155u, 4156u, 4157u})
    cases.push_back({"text " + std::to_string(n), text(n, static_cast<uint32_t>(n))});
  cases.push_back({"two symbols, rescaled often", randomBytes(120000, 21, 2)});
  Bytes periodic;
  for (int k = 0; periodic.size() < 50000; ++k) periodic.push_back(static_cast<uint8_t>("abcabcabd"[k % 9]));
  cases.push_back({"period of nine", periodic});
  Bytes runs;
  std::mt19937 rng(22);
  while (runs.size() < 60000) runs.insert(runs.end(), 1 + rng() % 200, static_cast<uint8_t>(rng() % 4));
  cases.push_back({"runs of up to 200", runs});
  Bytes mix = text(70000, 23);
  const Bytes noise = randomBytes(70000, 24);
  mix.insert(mix.end(), noise.begin(), noise.end());
  const Bytes again = text(70000, 23);
  mix.insert(mix.end(), again.begin(), again.end());
  cases.push_back({"text, noise, text", mix});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes z = compress(h.get(), c.input);
    ASSERT_EQ(z, lzari_oracle::compress(c.input));
    Bytes back;
    ASSERT_TRUE(expand(h.get(), z, back));
    ASSERT_EQ(back, c.input);
  }
}

TEST(Lzari, ReuseGivesTheSameBytes) {
  auto h = makeHandle();
  const Bytes a = text(9000, 11), b = randomBytes(3000, 12, 5);
  const Bytes first = compress(h.get(), a);
  compress(h.get(), b);  // leaves different data in the ring
  const Bytes again = compress(h.get(), a);
  EXPECT_EQ(first, again);
  // Without a release in between, the stream is still sound.
  uint8_t* out = nullptr;
  int n = 0;
  ASSERT_EQ(LZARI_Compress(h.get(), b.data(), static_cast<uint32_t>(b.size()), &out, &n), 1);
  ASSERT_EQ(LZARI_Compress(h.get(), a.data(), static_cast<uint32_t>(a.size()), &out, &n), 1);
  EXPECT_EQ(Bytes(out, out + n), first);
}

TEST(Lzari, ShortInputGivesNoOutput) {
  auto h = makeHandle();
  for (size_t len = 0; len < 4; ++len) {
    const Bytes in(len, 1);
    uint8_t* out = nullptr;
    int n = -1;
    EXPECT_EQ(LZARI_UnCompress(h.get(), in.data(), static_cast<int>(len), &out, &n), 0);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(LZARI_GetLastError(h.get()), LZARI_ERR_SHORT);
  }
}

TEST(Lzari, StatedLengthAboveTheCapIsRefused) {
  auto h = makeHandle();
  const Bytes huge{0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3};
  Bytes back;
  EXPECT_FALSE(expand(h.get(), huge, back));
  uint8_t* out = nullptr;
  int n = -1;
  EXPECT_EQ(LZARI_UnCompress(h.get(), huge.data(), 7, &out, &n), 0);
  EXPECT_EQ(LZARI_GetLastError(h.get()), LZARI_ERR_TOO_LONG);
  EXPECT_STRNE(LZARI_ErrorText(LZARI_ERR_TOO_LONG), "unknown error");

  const Bytes z = compress(h.get(), text(5000, 3));
  LZARI_SetMaxOutput(h.get(), 4999);
  EXPECT_FALSE(expand(h.get(), z, back));
  LZARI_SetMaxOutput(h.get(), 5000);
  EXPECT_TRUE(expand(h.get(), z, back));
}

// A cut stream is never decoded into other bytes: it is refused as cut, or
// (where the missing byte held only the coder's closing bits) it gives the
// very bytes that were packed. Streams whose last byte holds one real bit
// or eight (the padding of the encoder's flush varies with the input), cut
// everywhere down to the stated length alone. Random bytes leave the coder
// nothing to spare, so every cut of theirs is refused.
TEST(Lzari, TruncatedStreamsAreRefused) {
  auto h = makeHandle();
  struct Case {
    Bytes input;
    bool everyCutRefused;
  };
  std::vector<Case> cases = {{randomBytes(20000, 5), true}, {text(7000, 9), false}, {Bytes(3000, 'x'), false}};
  for (size_t n = 1; n <= 24; ++n) cases.push_back({randomBytes(n, static_cast<uint32_t>(100 + n)), false});
  for (const Case& c : cases) {
    const Bytes z = compress(h.get(), c.input);
    Bytes whole;
    ASSERT_TRUE(expand(h.get(), z, whole)) << c.input.size();
    ASSERT_EQ(whole, c.input);
    const size_t step = z.size() > 200 ? 97 : 1;
    std::vector<size_t> cuts;
    for (size_t cut = 4; cut < z.size(); cut += step) cuts.push_back(cut);
    if (cuts.back() != z.size() - 1) cuts.push_back(z.size() - 1);
    for (size_t cut : cuts) {
      Bytes part(z.begin(), z.begin() + static_cast<long>(cut));
      part.shrink_to_fit();  // AddressSanitizer watches the exact-size copy
      Bytes back;
      int error = 0;
      const std::string where = std::to_string(c.input.size()) + " bytes cut to " + std::to_string(cut) + " of " +
                                std::to_string(z.size());
      if (expand(h.get(), part, back, &error)) {
        EXPECT_FALSE(c.everyCutRefused) << where;
        EXPECT_EQ(back, c.input) << where;
      } else {
        EXPECT_EQ(error, LZARI_ERR_TRUNCATED) << where;
      }
    }
  }
  Bytes back;
  int error = 0;
  // A stated length with no code at all.
  EXPECT_FALSE(expand(h.get(), Bytes{10, 0, 0, 0}, back, &error));
  EXPECT_EQ(error, LZARI_ERR_TRUNCATED);
}

// Streams of few symbols leave the coder's last byte deciding the last
// symbols: without it a decoder that reads the missing bits as zeros gets a
// whole output of other bytes (seen for several of these inputs).
TEST(Lzari, StreamsMissingTheirLastBytesNeverDecodeToOtherBytes) {
  auto h = makeHandle();
  std::mt19937 rng(99);
  for (int i = 0; i < 200; ++i) {
    const size_t n = 1 + rng() % 3000;
    const unsigned alphabet = 1 + rng() % 8;
    const Bytes in = (i % 3 == 0) ? text(n, rng()) : randomBytes(n, rng(), alphabet);
    const Bytes z = compress(h.get(), in);
    for (size_t missing = 1; missing <= 2 && missing + 4 < z.size(); ++missing) {
      Bytes part(z.begin(), z.end() - static_cast<long>(missing));
      Bytes back;
      int error = 0;
      if (expand(h.get(), part, back, &error)) {
        EXPECT_EQ(back, in) << "input " << i << " without its last " << missing << " bytes";
      } else {
        EXPECT_EQ(error, LZARI_ERR_TRUNCATED) << i;
      }
    }
  }
}

TEST(Lzari, MatchCopiesStopAtTheStatedLength) {
  auto h = makeHandle();
  Bytes z = compress(h.get(), Bytes(10000, 'a'));
  for (uint32_t stated : {1u, 5u, 61u, 999u}) {
    z[0] = static_cast<uint8_t>(stated);
    z[1] = static_cast<uint8_t>(stated >> 8);
    Bytes back;
    ASSERT_TRUE(expand(h.get(), z, back)) << stated;
    EXPECT_EQ(back, Bytes(stated, 'a'));
  }
}

// The reference decoder on a stream it did not make: the bits past the end
// read as zeros, as in the library's coder, and a last match that runs past
// the stated length is cut there, as the library cuts it.
Bytes referenceExpand(Bytes stream, size_t stated) {
  stream.insert(stream.end(), 4, 0);
  Bytes out = lzari_oracle::expand(stream);
  if (out.size() > stated) out.resize(stated);
  return out;
}

TEST(Lzari, CorruptStreamsAreHandledSafely) {
  auto h = makeHandle();
  const Bytes in = text(30000, 8);
  const Bytes z = compress(h.get(), in);
  std::mt19937 rng(4);
  for (int round = 0; round < 200; ++round) {
    Bytes bad = z;
    for (int k = 0; k < 1 + round % 5; ++k) bad[4 + rng() % (bad.size() - 4)] ^= static_cast<uint8_t>(1 + rng() % 255);
    // A flipped bit may still decode (the coder has no check of its own;
    // the stream's MD5 beside it catches that), but only to a whole output
    // of the stated size, and the reference decoder must agree byte for byte.
    Bytes back;
    int error = 0;
    if (expand(h.get(), bad, back, &error)) {
      EXPECT_EQ(back.size(), in.size()) << round;
      EXPECT_EQ(back, referenceExpand(bad, in.size())) << round;
    } else {
      EXPECT_EQ(error, LZARI_ERR_TRUNCATED) << round;
    }
  }
  for (int round = 0; round < 50; ++round) {
    Bytes junk = randomBytes(4 + rng() % 2000, rng());
    junk[2] = junk[3] = 0;  // keep the stated length modest
    const uint32_t stated = junk[0] | (junk[1] << 8);
    Bytes back;
    int error = 0;
    if (expand(h.get(), junk, back, &error)) {
      EXPECT_EQ(back.size(), stated) << round;
      EXPECT_EQ(back, referenceExpand(junk, stated)) << round;
    } else {
      EXPECT_EQ(error, LZARI_ERR_TRUNCATED) << round;
    }
  }
}

TEST(Lzari, BadArgumentsFailQuietly) {
  uint8_t* out = nullptr;
  int n = -1;
  EXPECT_EQ(LZARI_Compress(nullptr, nullptr, 0, &out, &n), 0);
  EXPECT_EQ(n, 0);
  auto h = makeHandle();
  EXPECT_EQ(LZARI_Compress(h.get(), nullptr, 10, &out, &n), 0);
  EXPECT_EQ(LZARI_UnCompress(h.get(), nullptr, -1, &out, &n), 0);
  LZARI_destroy(nullptr);
}

}  // namespace
