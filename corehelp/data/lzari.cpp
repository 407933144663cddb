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

namespace {

constexpr int N = LZARIInternal::N;
constexpr int F = LZARIInternal::F;
constexpr int THRESHOLD = LZARIInternal::THRESHOLD;
constexpr int NIL = LZARIInternal::NIL;
constexpr int N_CHAR = LZARIInternal::N_CHAR;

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

constexpr PositionModel kPos = makePositionModel();
constexpr uint32_t kPosTotal = kPos.cum[0];

inline uint64_t load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Index in [1, F) of the first byte where a and b differ, or F when bytes
// 1..F-1 are equal. Bytes are compared in order, so a little-endian load puts
// the first difference in the lowest set byte of the xor.
inline int firstDifference(const uint8_t* a, const uint8_t* b) {
  static_assert(F == 60, "word layout below assumes F = 60");
  for (int k = 1; k <= 49; k += 8) {
    uint64_t x = load64(a + k) ^ load64(b + k);
    if (x) return k + (__builtin_ctzll(x) >> 3);
  }
  // bytes 52..59; 52..56 are known equal by now
  uint64_t x = load64(a + 52) ^ load64(b + 52);
  if (x) return 52 + (__builtin_ctzll(x) >> 3);
  return F;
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

void LZARIInternal::initTree() {
  for (int i = N + 1; i <= N + 256; i++) rson_[i] = NIL;
  for (int i = 0; i < N; i++) dad_[i] = NIL;
}

void LZARIInternal::insertNode(int r) {
  int cmp = 1;
  const uint8_t* key = &textBuf_[r];
  int p = N + 1 + key[0];
  rson_[r] = lson_[r] = NIL;
  matchLength_ = 0;
  for (;;) {
    if (cmp >= 0) {
      if (rson_[p] != NIL) {
        p = rson_[p];
      } else {
        rson_[p] = static_cast<int16_t>(r);
        dad_[r] = static_cast<int16_t>(p);
        return;
      }
    } else {
      if (lson_[p] != NIL) {
        p = lson_[p];
      } else {
        lson_[p] = static_cast<int16_t>(r);
        dad_[r] = static_cast<int16_t>(p);
        return;
      }
    }
    const int i = firstDifference(key, &textBuf_[p]);
    cmp = i < F ? key[i] - textBuf_[p + i] : 0;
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
  lson_[r] = lson_[p];
  rson_[r] = rson_[p];
  dad_[lson_[p]] = static_cast<int16_t>(r);
  dad_[rson_[p]] = static_cast<int16_t>(r);
  if (rson_[dad_[p]] == p) rson_[dad_[p]] = static_cast<int16_t>(r);
  else lson_[dad_[p]] = static_cast<int16_t>(r);
  dad_[p] = NIL;
}

void LZARIInternal::deleteNode(int p) {
  int q;
  if (dad_[p] == NIL) return;
  if (rson_[p] == NIL) {
    q = lson_[p];
  } else if (lson_[p] == NIL) {
    q = rson_[p];
  } else {
    q = lson_[p];
    if (rson_[q] != NIL) {
      do {
        q = rson_[q];
      } while (rson_[q] != NIL);
      rson_[dad_[q]] = lson_[q];
      dad_[lson_[q]] = dad_[q];
      lson_[q] = lson_[p];
      dad_[lson_[p]] = static_cast<int16_t>(q);
    }
    rson_[q] = rson_[p];
    dad_[rson_[p]] = static_cast<int16_t>(q);
  }
  dad_[q] = dad_[p];
  if (rson_[dad_[p]] == p) rson_[dad_[p]] = static_cast<int16_t>(q);
  else lson_[dad_[p]] = static_cast<int16_t>(q);
  dad_[p] = NIL;
}

// ---- character model ---------------------------------------------------------

void LZARIInternal::startModel() {
  symCum_[N_CHAR] = 0;
  for (int sym = N_CHAR; sym >= 1; sym--) {
    const int ch = sym - 1;
    charToSym_[ch] = static_cast<int16_t>(sym);
    symToChar_[sym] = static_cast<int16_t>(ch);
    symFreq_[sym] = 1;
    symCum_[sym - 1] = symCum_[sym] + 1;
  }
  symFreq_[0] = 0;  // sentinel: differs from every real frequency
}

void LZARIInternal::updateModel(int sym) {
  if (symCum_[0] >= MAX_CUM) {
    uint32_t c = 0;
    for (int i = N_CHAR; i > 0; i--) {
      symCum_[i] = c;
      c += (symFreq_[i] = (symFreq_[i] + 1) >> 1);
    }
    symCum_[0] = c;
  }
  // The symbol moves before the first symbol of equal frequency. Frequencies
  // never rise with the index, so that symbol is found by bisection.
  const uint32_t f = symFreq_[sym];
  int i = sym;
  if (symFreq_[i - 1] == f) {
    int lo = 1, hi = sym;
    while (lo < hi) {
      const int mid = (lo + hi) >> 1;
      if (symFreq_[mid] == f) hi = mid;
      else lo = mid + 1;
    }
    i = lo;
  }
  if (i < sym) {
    const int chI = symToChar_[i];
    const int chSym = symToChar_[sym];
    symToChar_[i] = static_cast<int16_t>(chSym);
    symToChar_[sym] = static_cast<int16_t>(chI);
    charToSym_[chI] = static_cast<int16_t>(sym);
    charToSym_[chSym] = static_cast<int16_t>(i);
  }
  symFreq_[i]++;
  uint32_t* cum = symCum_;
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

// Appends n (<= 32) bits, most significant first; whole bytes go out at once.
inline void LZARIInternal::putBits(uint32_t bits, int n) {
  bitAcc_ = (bitAcc_ << n) | bits;
  bitCount_ += n;
  while (bitCount_ >= 8) {
    bitCount_ -= 8;
    out_[outSize_++] = static_cast<uint8_t>(bitAcc_ >> bitCount_);
  }
}

// One bit followed by the pending bits, which are its complement.
void LZARIInternal::output(int bit) {
  reserveOut(shifts_ / 8 + 16);
  putBits(static_cast<uint32_t>(bit), 1);
  const uint32_t fill = bit ? 0u : 0xFFFFFFFFu;
  while (shifts_ >= 32) {
    putBits(fill, 32);
    shifts_ -= 32;
  }
  if (shifts_) {
    putBits(fill & ((1u << shifts_) - 1), static_cast<int>(shifts_));
    shifts_ = 0;
  }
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
  putBits(0, 7);  // what stays short of a byte is not written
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
  for (;;) {
    if (low_ >= Q2) {
      value_ -= Q2;
      low_ -= Q2;
      high_ -= Q2;
    } else if (low_ >= Q1 && high_ <= Q3) {
      value_ -= Q1;
      low_ -= Q1;
      high_ -= Q1;
    } else if (high_ > Q2) {
      break;
    }
    low_ += low_;
    high_ += high_;
    value_ = 2 * value_ + static_cast<uint32_t>(getBit());
  }
}

inline int LZARIInternal::decodeChar() {
  const uint32_t range = high_ - low_;
  const uint32_t total = symCum_[0];
  const uint32_t x = ((value_ - low_ + 1) * total - 1) / range;
  // first symbol whose cumulative count is not above x
  int i = 1, j = N_CHAR;
  while (i < j) {
    const int k = (i + j) >> 1;
    if (symCum_[k] > x) i = k + 1;
    else j = k;
  }
  const int sym = i;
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
  int i = 1, j = N;
  while (i < j) {
    const int k = (i + j) >> 1;
    if (kPos.cum[k] > x) i = k + 1;
    else j = k;
  }
  const int position = i - 1;
  high_ = low_ + (range * kPos.cum[position]) / kPosTotal;
  low_ += (range * kPos.cum[position + 1]) / kPosTotal;
  decodeRenormalise();
  return position;
}

bool LZARIInternal::expand(const uint8_t* data, size_t length) {
  release();
  if (!data && length) return fail(LZARI_ERR_ARGUMENT);
  if (length < 4) return fail(LZARI_ERR_SHORT);
  const uint32_t stated = data[0] | data[1] << 8 | data[2] << 16 | static_cast<uint32_t>(data[3]) << 24;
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
