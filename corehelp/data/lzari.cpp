// LZARI coder. The bytes it writes and reads are those of the classic
// reference coder; what differs is only how fast it gets there:
//  - the match search compares eight bytes at a time,
//  - the model finds the first symbol of a run of equal frequency by
//    bisection (frequencies never rise with the symbol index),
//  - the position model is a compile-time table, so its divisions are by a
//    constant,
//  - bits move through 64-bit accumulators instead of one call per bit,
//  - the coder works in 32-bit arithmetic, which is what the reference's
//    "unsigned long" was on the platform the streams were made on (every
//    product fits: at most 2^17 * (2^15 - 1)).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#include "lzari_internal.h"
#include "platform/byte_io.h"

namespace {

constexpr int N = LZARIInternal::N;
constexpr int F = LZARIInternal::F;

constexpr int M = 15;
constexpr uint32_t Q1 = 1u << M;
constexpr uint32_t Q2 = 2 * Q1;
constexpr uint32_t Q3 = 3 * Q1;
constexpr uint32_t Q4 = 4 * Q1;
constexpr uint32_t MAX_CUM = Q1 - 1;

// A valid stream lets the decoder read at most 15 bits past its last byte
// (it looks 17 bits ahead; the encoder's flush leaves at least 2 of them in
// the stream), so a third missing byte means the code was cut short.
constexpr size_t MAX_PHANTOM_BYTES = 2;

struct PositionModel {
  uint32_t cum[N + 1];
};

constexpr PositionModel makePositionModel() {
  PositionModel m{};
  m.cum[N] = 0;
  for (int i = N; i >= 1; --i) m.cum[i - 1] = m.cum[i] + 10000u / static_cast<uint32_t>(i + 200);
  return m;
}

static_assert(F >= 9, "the match search compares bytes as 8-byte words");

constexpr PositionModel kPos = makePositionModel();
constexpr uint32_t kPosTotal = kPos.cum[0];

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

}  // namespace

LZARIInternal::LZARIInternal() {
  std::memset(textBuf_, 0, sizeof textBuf_);
  release();
}

LZARIInternal::~LZARIInternal() = default;

bool LZARIInternal::fail(int error) {
  error_ = error;
  outSize_ = 0;
  return false;
}

void LZARIInternal::release() {
  outSize_ = 0;
  stated_ = 0;
  low_ = 0;
  high_ = Q4;
  value_ = 0;
  shifts_ = 0;
  bitAcc_ = 0;
  bitCount_ = 0;
  inAcc_ = 0;
  inBits_ = 0;
  in_ = nullptr;
  inSize_ = inPos_ = 0;
  phantomBytes_ = 0;
  error_ = LZARI_OK;
  outLimit_ = SIZE_MAX;
}

// ---- search trees ----------------------------------------------------------

#define LSON(p) kids_[p][0]
#define RSON(p) kids_[p][1]

void LZARIInternal::initTree() {
  for (int i = N + 1; i <= N + 256; i++) RSON(i) = NIL;
  for (int i = 0; i < N; i++) dad_[i] = NIL;
}

void LZARIInternal::insertNode(int r) {
  const uint8_t* key = &textBuf_[r];
  int p = N + 1 + key[0];
  RSON(r) = LSON(r) = NIL;
  matchLength_ = 0;
  int side = 1;  // the first step from a root goes right
  // Every key below the current node lies between the nearest smaller and
  // the nearest greater key met on the way down, so it shares at least the
  // shorter of their common prefixes with our key: comparing starts there.
  // (Keys do not change while their node is in the tree.)
  int lcpBelow = 1, lcpAbove = 1;  // byte 0 is the root's
  for (;;) {
    // the side is data, not a branch: the walk's direction cannot be predicted
    int16_t* child = &kids_[p][side];
    if (*child == NIL) {
      *child = static_cast<int16_t>(r);
      dad_[r] = static_cast<int16_t>(p);
      return;
    }
    p = *child;
    const uint8_t* other = &textBuf_[p];
    int i = F;
    side = 1;  // equal keys (i = F) go right, as cmp = 0 does
    for (int at = std::min(lcpBelow, lcpAbove);; at += 8) {
      if (at > F - 8) at = F - 8;  // the last word ends at byte F-1
      const uint64_t a = load64(key + at), b = load64(other + at);
      if (a != b) {
        i = at + (__builtin_ctzll(a ^ b) >> 3);
        // the first differing byte decides, as an unsigned byte comparison
        side = __builtin_bswap64(a) > __builtin_bswap64(b);
        break;
      }
      if (at == F - 8) break;
    }
    if (side) lcpBelow = i;
    else lcpAbove = i;
    if (i > THRESHOLD) {
      if (i > matchLength_) {
        matchPosition_ = (r - p) & (N - 1);
        if ((matchLength_ = i) >= F) break;
      } else if (i == matchLength_) {
        // among equally long matches the nearer one wins
        const int temp = (r - p) & (N - 1);
        if (temp < matchPosition_) matchPosition_ = temp;
      }
    }
  }
  // a full-length match: r takes p's place and p leaves the tree
  dad_[r] = dad_[p];
  LSON(r) = LSON(p);
  RSON(r) = RSON(p);
  dad_[LSON(p)] = static_cast<int16_t>(r);
  dad_[RSON(p)] = static_cast<int16_t>(r);
  if (RSON(dad_[p]) == p) RSON(dad_[p]) = static_cast<int16_t>(r);
  else LSON(dad_[p]) = static_cast<int16_t>(r);
  dad_[p] = NIL;
}

void LZARIInternal::deleteNode(int p) {
  int q;
  if (dad_[p] == NIL) return;
  if (RSON(p) == NIL) {
    q = LSON(p);
  } else if (LSON(p) == NIL) {
    q = RSON(p);
  } else {
    q = LSON(p);
    if (RSON(q) != NIL) {
      do {
        q = RSON(q);
      } while (RSON(q) != NIL);
      RSON(dad_[q]) = LSON(q);
      dad_[LSON(q)] = dad_[q];
      LSON(q) = LSON(p);
      dad_[LSON(p)] = static_cast<int16_t>(q);
    }
    RSON(q) = RSON(p);
    dad_[RSON(p)] = static_cast<int16_t>(q);
  }
  dad_[q] = dad_[p];
  if (RSON(dad_[p]) == p) RSON(dad_[p]) = static_cast<int16_t>(q);
  else LSON(dad_[p]) = static_cast<int16_t>(q);
  dad_[p] = NIL;
}

#undef LSON
#undef RSON

// ---- character model ---------------------------------------------------------

void LZARIInternal::startModel() {
  symCum_[N_CHAR] = 0;
  for (int sym = N_CHAR; sym >= 1; sym--) {
    const int ch = sym - 1;
    charToSym_[ch] = static_cast<int16_t>(sym);
    symToChar_[sym] = static_cast<int16_t>(ch);
    symFreq_[sym] = 1;
    symCum_[sym - 1] = static_cast<uint16_t>(symCum_[sym] + 1);
  }
  symFreq_[0] = 0;  // sentinel: differs from every real frequency
}

void LZARIInternal::updateModel(int sym) {
  if (symCum_[0] >= MAX_CUM) {
    uint32_t c = 0;
    for (int i = N_CHAR; i > 0; i--) {
      symCum_[i] = static_cast<uint16_t>(c);
      symFreq_[i] = static_cast<uint16_t>((symFreq_[i] + 1) >> 1);
      c += symFreq_[i];
    }
    symCum_[0] = static_cast<uint16_t>(c);
  }
  // The symbol moves before the first symbol of equal frequency. Frequencies
  // never rise with the index (from 1 on), so that symbol is found by
  // bisection: the last one above f, plus one.
  const uint32_t f = symFreq_[sym];
  int base = 0;
  for (int half = 256; half > 0; half >>= 1) {
    const int probe = base + half;
    base = (probe < sym && symFreq_[probe] > f) ? probe : base;
  }
  const int i = base + 1;
  if (i < sym) {
    const int chI = symToChar_[i];
    const int chSym = symToChar_[sym];
    symToChar_[i] = static_cast<int16_t>(chSym);
    symToChar_[sym] = static_cast<int16_t>(chI);
    charToSym_[chI] = static_cast<int16_t>(sym);
    charToSym_[chSym] = static_cast<int16_t>(i);
  }
  symFreq_[i]++;
  uint16_t* cum = symCum_;
  for (int k = 0; k < i; ++k) cum[k]++;
}

// ---- encoder -----------------------------------------------------------------

bool LZARIInternal::reserveOut(size_t extra) {
  if (outCap_ - outSize_ >= extra) return true;
  // double, but never past what the operation can produce
  const size_t need = outSize_ + extra;
  const size_t want = std::max(need, std::min<size_t>(outCap_ ? outCap_ * 2 : 4096, outLimit_));
  std::unique_ptr<uint8_t[]> bigger(new uint8_t[want]);  // may throw bad_alloc
  if (outSize_) std::memcpy(bigger.get(), out_.get(), outSize_);
  out_ = std::move(bigger);
  outCap_ = want;
  return true;
}

// Output bits gather in a 64-bit word, most significant first, and go out
// eight bytes at a time; each symbol reserves room for that beforehand.
inline void LZARIInternal::putBit(uint32_t bit) {
  bitAcc_ = (bitAcc_ << 1) | bit;
  if (++bitCount_ == 64) {
    const uint64_t be = __builtin_bswap64(bitAcc_);
    std::memcpy(out_.get() + outSize_, &be, 8);
    outSize_ += 8;
    bitCount_ = 0;
    bitAcc_ = 0;
  }
}

// The whole bytes gathered; what stays short of a byte is not written.
void LZARIInternal::flushBits() {
  while (bitCount_ >= 8) {
    bitCount_ -= 8;
    out_[outSize_++] = static_cast<uint8_t>(bitAcc_ >> bitCount_);
  }
  bitCount_ = 0;
  bitAcc_ = 0;
}

// One bit followed by the pending bits, which are its complement.
inline void LZARIInternal::output(int bit) {
  if (shifts_ == 0) putBit(static_cast<uint32_t>(bit));
  else outputPending(bit);
}

void LZARIInternal::outputPending(int bit) {
  reserveOut(shifts_ / 8 + 16);
  putBit(static_cast<uint32_t>(bit));
  const uint32_t other = bit ? 0u : 1u;
  for (; shifts_ > 0; shifts_--) putBit(other);
}

inline void LZARIInternal::encodeSymbol(uint32_t cumHigh, uint32_t cumLow, uint32_t total) {
  const uint32_t range = high_ - low_;
  high_ = low_ + (range * cumHigh) / total;
  low_ += (range * cumLow) / total;
  for (;;) {
    if (high_ <= Q2) {
      output(0);
    } else if (low_ >= Q2) {
      output(1);
      low_ -= Q2;
      high_ -= Q2;
    } else if (low_ >= Q1 && high_ <= Q3) {
      shifts_++;
      low_ -= Q1;
      high_ -= Q1;
    } else {
      break;
    }
    low_ += low_;
    high_ += high_;
  }
}

void LZARIInternal::encodeEnd() {
  shifts_++;
  output(low_ < Q1 ? 0 : 1);
  reserveOut(16);
  for (int i = 0; i < 7; ++i) putBit(0);
  flushBits();
}

bool LZARIInternal::compress(const uint8_t* data, uint32_t length) {
  // Every operation starts from the state a fresh handle has, so a caller
  // that forgets to release still gets a sound stream.
  release();
  if (!data && length) return fail(LZARI_ERR_ARGUMENT);
  try {
    reserveOut(4 + length / 2 + 64);
    for (int b = 0; b < 4; ++b) out_[outSize_++] = static_cast<uint8_t>(length >> (8 * b));
    if (length == 0) return true;

    // The ring starts as the reference's does: spaces before the first byte,
    // zeros after it.
    std::memset(textBuf_, 0, sizeof textBuf_);
    startModel();
    initTree();
    int s = 0, r = N - F;
    std::memset(textBuf_, ' ', static_cast<size_t>(r));
    size_t next = 0;
    int len = 0;
    for (; len < F && next < length; len++) textBuf_[r + len] = data[next++];
    for (int i = 1; i <= F; i++) insertNode(r - i);
    insertNode(r);
    do {
      if (matchLength_ > len) matchLength_ = len;
      reserveOut(32);
      if (matchLength_ <= THRESHOLD) {
        matchLength_ = 1;
        const int sym = charToSym_[textBuf_[r]];
        encodeSymbol(symCum_[sym - 1], symCum_[sym], symCum_[0]);
        updateModel(sym);
      } else {
        const int sym = charToSym_[255 - THRESHOLD + matchLength_];
        encodeSymbol(symCum_[sym - 1], symCum_[sym], symCum_[0]);
        updateModel(sym);
        const int position = matchPosition_ - 1;
        encodeSymbol(kPos.cum[position], kPos.cum[position + 1], kPosTotal);
      }
      const int lastMatchLength = matchLength_;
      int i = 0;
      for (; i < lastMatchLength && next < length; i++) {
        const uint8_t c = data[next++];
        deleteNode(s);
        textBuf_[s] = c;
        if (s < F - 1) textBuf_[s + N] = c;
        s = (s + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        insertNode(r);
      }
      while (i++ < lastMatchLength) {
        deleteNode(s);
        s = (s + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        if (--len) insertNode(r);
      }
    } while (len > 0);
    encodeEnd();
  } catch (const std::bad_alloc&) {
    return fail(LZARI_ERR_NO_MEMORY);
  }
  if (outSize_ > static_cast<size_t>(INT_MAX)) return fail(LZARI_ERR_TOO_LARGE);
  return true;
}

// ---- decoder -----------------------------------------------------------------

// The code after the length field is read here, a word at a time, never
// past inSize_: this is the codec's own bounds-checked reader.
inline int LZARIInternal::getBit() {
  if (inBits_ == 0) {
    if (inPos_ < inSize_) {
      const size_t take = std::min<size_t>(8, inSize_ - inPos_);
      uint64_t v = 0;
      for (size_t k = 0; k < take; ++k) v = (v << 8) | in_[inPos_ + k];
      inAcc_ = v << (64 - 8 * take);
      inBits_ = static_cast<int>(8 * take);
      inPos_ += take;
    } else {
      // missing bits read as zero; counted so a cut stream is noticed
      inAcc_ = 0;
      inBits_ = 8;
      ++phantomBytes_;
    }
  }
  const int bit = static_cast<int>(inAcc_ >> 63);
  inAcc_ <<= 1;
  --inBits_;
  return bit;
}

void LZARIInternal::startDecode() {
  for (int i = 0; i < M + 2; i++) value_ = 2 * value_ + static_cast<uint32_t>(getBit());
}

inline void LZARIInternal::decodeRenormalise() {
  // The reference's three cases (take off Q2, take off Q1, take off nothing)
  // as arithmetic, so only leaving the loop is a branch.
  for (;;) {
    const uint32_t c2 = low_ >= Q2;
    const uint32_t c1 = (low_ >= Q1) & (high_ <= Q3) & (c2 ^ 1u);
    const uint32_t c0 = high_ <= Q2;
    if (!(c2 | c1 | c0)) break;
    const uint32_t sub = c2 * Q2 + c1 * Q1;
    value_ -= sub;
    low_ = (low_ - sub) * 2;
    high_ = (high_ - sub) * 2;
    value_ = 2 * value_ + static_cast<uint32_t>(getBit());
  }
}

inline int LZARIInternal::decodeChar() {
  const uint32_t range = high_ - low_;
  const uint32_t total = symCum_[0];
  const uint32_t x = ((value_ - low_ + 1) * total - 1) / range;
  // the first symbol whose cumulative count is not above x (counts fall with
  // the index; symCum_[N_CHAR] = 0), found without data-dependent branches
  int base = 0;  // symCum_[base] > x holds for base 0 unless x >= total
  for (int half = 256; half > 0; half >>= 1) {
    const int probe = base + half;
    base = (probe <= N_CHAR && symCum_[probe] > x) ? probe : base;
  }
  const int sym = base + 1 > N_CHAR ? N_CHAR : base + 1;
  high_ = low_ + (range * symCum_[sym - 1]) / total;
  low_ += (range * symCum_[sym]) / total;
  decodeRenormalise();
  const int ch = symToChar_[sym];
  updateModel(sym);
  return ch;
}

inline int LZARIInternal::decodePosition() {
  const uint32_t range = high_ - low_;
  const uint32_t x = ((value_ - low_ + 1) * kPosTotal - 1) / range;
  // the last position whose cumulative weight is above x; 0 when none is
  int base = 0;
  for (int half = 2048; half > 0; half >>= 1) {
    const int probe = base + half;
    base = (probe < N && kPos.cum[probe] > x) ? probe : base;
  }
  const int position = base;
  high_ = low_ + (range * kPos.cum[position]) / kPosTotal;
  low_ += (range * kPos.cum[position + 1]) / kPosTotal;
  decodeRenormalise();
  return position;
}

bool LZARIInternal::expand(const uint8_t* data, size_t length) {
  release();
  if (!data && length) return fail(LZARI_ERR_ARGUMENT);
  velmora::ByteReader header(data, length);
  uint32_t stated = 0;
  if (!header.u32le(stated)) return fail(LZARI_ERR_SHORT);
  if (stated == 0) {
    try {
      reserveOut(1);
    } catch (const std::bad_alloc&) {
      return fail(LZARI_ERR_NO_MEMORY);
    }
    out_[0] = 0;
    return true;
  }
  if (stated > maxOutput_ || stated > static_cast<uint32_t>(INT_MAX) - 1) return fail(LZARI_ERR_TOO_LONG);
  outLimit_ = size_t{stated} + 1;
  in_ = data + 4;
  inSize_ = length - 4;
  inPos_ = 0;
  try {
    // The stated length is only a claim: start from what the input can
    // plausibly give and grow by doubling up to it.
    const size_t guess = std::min<size_t>(size_t{stated} + 1, std::max<size_t>(65536, inSize_ * 16));
    reserveOut(guess);
    std::memset(textBuf_, 0, sizeof textBuf_);
    std::memset(textBuf_, ' ', N - F);
    startDecode();
    startModel();
    int r = N - F;
    uint32_t count = 0;
    while (count < stated) {
      if (phantomBytes_ > MAX_PHANTOM_BYTES) return fail(LZARI_ERR_TRUNCATED);
      const int c = decodeChar();
      if (c < 256) {
        if (outSize_ == outCap_) reserveOut(1);
        out_[outSize_++] = static_cast<uint8_t>(c);
        textBuf_[r] = static_cast<uint8_t>(c);
        r = (r + 1) & (N - 1);
        count++;
      } else {
        const int from = (r - decodePosition() - 1) & (N - 1);
        // a stream from outside may ask for more than its stated length
        const uint32_t j = std::min<uint32_t>(static_cast<uint32_t>(c - 255 + THRESHOLD), stated - count);
        reserveOut(j);
        uint8_t* o = out_.get() + outSize_;
        for (uint32_t k = 0; k < j; k++) {
          const uint8_t b = textBuf_[(from + static_cast<int>(k)) & (N - 1)];
          o[k] = b;
          textBuf_[r] = b;
          r = (r + 1) & (N - 1);
        }
        outSize_ += j;
        count += j;
      }
    }
    if (phantomBytes_ > MAX_PHANTOM_BYTES) return fail(LZARI_ERR_TRUNCATED);
    reserveOut(1);
    out_[outSize_] = 0;  // lets text entries be used as zero-ended strings
  } catch (const std::bad_alloc&) {
    return fail(LZARI_ERR_NO_MEMORY);
  }
  stated_ = stated;
  return true;
}

// ---- exported family -----------------------------------------------------------

extern "C" {

LZARIInternal* LZARI_create() { return new (std::nothrow) LZARIInternal(); }

int LZARI_Compress(LZARIInternal* handle, const uint8_t* data, uint32_t length, uint8_t** output,
                   int* outputLength) {
  if (outputLength) *outputLength = 0;
  if (!handle) return 0;
  if (!output || !outputLength) {
    handle->release();
    return 0;
  }
  if (!handle->compress(data, length)) return 0;
  *output = handle->output();
  *outputLength = static_cast<int>(handle->outputSize());
  return 1;
}

int LZARI_UnCompress(LZARIInternal* handle, const uint8_t* data, int length, uint8_t** output,
                     int* outputLength) {
  if (outputLength) *outputLength = 0;
  if (!handle) return 0;
  if (!output || !outputLength || length < 0) {
    handle->release();
    return 0;
  }
  if (!handle->expand(data, static_cast<size_t>(length))) return 0;
  if (handle->statedLength() == 0) return 1;  // output left as it was
  *output = handle->output();
  *outputLength = static_cast<int>(handle->outputSize());
  return 1;
}

void LZARI_Release(LZARIInternal* handle) {
  if (handle) handle->release();
}

void LZARI_destroy(LZARIInternal* handle) { delete handle; }

void LZARI_SetMaxOutput(LZARIInternal* handle, uint32_t maxBytes) {
  if (handle) handle->setMaxOutput(std::min<uint32_t>(maxBytes, static_cast<uint32_t>(INT_MAX) - 1));
}

int LZARI_GetLastError(const LZARIInternal* handle) {
  return handle ? handle->lastError() : LZARI_ERR_ARGUMENT;
}

const char* LZARI_ErrorText(int error) {
  switch (error) {
    case LZARI_OK: return "no error";
    case LZARI_ERR_ARGUMENT: return "invalid argument";
    case LZARI_ERR_SHORT: return "compressed stream shorter than its 4-byte length field";
    case LZARI_ERR_TOO_LONG: return "compressed stream states a length above the allowed maximum";
    case LZARI_ERR_TRUNCATED: return "compressed stream ends before its stated length is reached";
    case LZARI_ERR_NO_MEMORY: return "out of memory";
    case LZARI_ERR_TOO_LARGE: return "result too large";
    default: return "unknown error";
  }
}

}  // extern "C"
