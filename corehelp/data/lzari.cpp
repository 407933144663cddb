// LZARI coder. The bytes it writes and reads are those of the classic
// reference coder; what differs is only how fast it gets there:
//  - the match search compares eight bytes at a time, starting past the
//    prefix every key below the node must share, fetches both children's
//    bytes before it knows which way to go, and picks the way by mask
//    rather than by branch; inserts whose match is not used skip the
//    match bookkeeping,
//  - the model looks at the 32 symbols before a symbol for the start of its
//    run of equal frequency (bisecting only longer runs) and keeps the
//    cumulative counts in blocks of 16, so an update touches five vectors
//    and the decoder finds a symbol with two vector comparisons,
//  - the position model is a compile-time table, so its divisions are by a
//    constant,
//  - renormalisation moves whole runs of bits at once (counted with clz)
//    through 64-bit accumulators instead of one bit per loop turn,
//  - the coder works in 32-bit arithmetic, which is what the reference's
//    "unsigned long" was on the platform the streams were made on (every
//    product fits: at most 2^17 * (2^15 - 1)).
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The decoder ends exactly 15 bits past the encoder's last bit: it looks 17
// bits ahead, and the encoder's flush writes its pending bits and 2 more. So
// a sound stream is never read more than 15 bits past its end.
constexpr size_t MAX_PHANTOM_BITS = 15;
// Most code bits one loop turn of the decoder takes: a symbol and a
// position, each renormalising by at most 33 bits.
constexpr size_t MAX_BITS_PER_TURN = 66;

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

// Matches of THRESHOLD bytes or fewer are not matches; the position is then
// left as it was, as the reference leaves it.
inline void LZARIInternal::setMatch(int best) {
  const int length = best >> 12;
  if (length > THRESHOLD) {
    matchLength_ = length;
    matchPosition_ = N - 1 - (best & (N - 1));
  } else {
    matchLength_ = 0;
  }
}

// With Track false the insert only keeps the tree as the reference builds it:
// the match it finds is not asked for (positions inside a match being sent).
template <bool Track>
inline void LZARIInternal::insertNode(int r) {
  const uint8_t* key = &textBuf_[r];
  int p = N + 1 + key[0];
  RSON(r) = LSON(r) = NIL;
  // The best match so far as one number: its length above its nearness, so
  // that a longer match wins and among equally long ones the nearer.
  int best = 0;
  int side = 1;  // the first step from a root goes right
  // Every key below the current node lies between the nearest smaller and
  // the nearest greater key met on the way down, so it shares at least the
  // shorter of their common prefixes with our key: comparing starts there.
  // (Keys do not change while their node is in the tree.) That bound never
  // falls on the way down, so the words of both children can be fetched with
  // the bound known before the node's own comparison is done: the walk then
  // waits for one load per level instead of two.
  int lcpBelow = 1, lcpAbove = 1;  // byte 0 is the root's
  int node = RSON(p);
  if (node == NIL) {
    RSON(p) = static_cast<uint16_t>(r);
    dad_[r] = static_cast<uint16_t>(p);
    if (Track) matchLength_ = 0;
    return;
  }
  int at = 1;
  uint64_t word = load64(&textBuf_[node] + at);
  int i;
  for (;;) {
    // the children of a leaf are NIL, whose words lie inside the buffer too
    const int kid0 = LSON(node), kid1 = RSON(node);
    // (a word may reach past byte F-1; a difference found there only says
    // the F bytes are equal, and the buffer holds the word either way)
    const int atNext = std::min(lcpBelow, lcpAbove);
    const uint64_t word0 = load64(&textBuf_[kid0] + atNext), word1 = load64(&textBuf_[kid1] + atNext);
    const uint64_t mine = load64(key + at);
    if (__builtin_expect(mine != word, 1)) {
      i = at + (__builtin_ctzll(mine ^ word) >> 3);
      // the first differing byte decides, as an unsigned byte comparison
      side = __builtin_bswap64(mine) > __builtin_bswap64(word);
    } else {
      i = F;
      side = 1;  // equal keys (i = F) go right, as cmp = 0 does
      for (int from = at + 8; from < F; from += 8) {
        if (from > F - 8) from = F - 8;  // the last word ends at byte F-1
        const uint64_t x = load64(key + from), y = load64(&textBuf_[node] + from);
        if (x != y) {
          i = from + (__builtin_ctzll(x ^ y) >> 3);
          side = __builtin_bswap64(x) > __builtin_bswap64(y);
          break;
        }
      }
    }
    if (__builtin_expect(i >= F, 0)) {
      // a full-length match beats any shorter one
      if (Track) {
        best = F << 12 | (N - 1 - ((r - node) & (N - 1)));
      }
      break;
    }
    // choices by mask, not by branch: the side is a coin toss to a predictor
    const int pick = -side;  // all ones for the right side
    lcpBelow = side ? i : lcpBelow;
    lcpAbove = side ? lcpAbove : i;
    if (Track) {
      best = std::max(best, i << 12 | (N - 1 - ((r - node) & (N - 1))));
    }
    p = node;
    node = kid0 ^ ((kid0 ^ kid1) & pick);
    word = word0 ^ ((word0 ^ word1) & static_cast<uint64_t>(static_cast<int64_t>(pick)));
    at = atNext;
    if (node == NIL) {
      kids_[p][side] = static_cast<uint16_t>(r);
      dad_[r] = static_cast<uint16_t>(p);
      if (Track) {
        setMatch(best);
      }
      return;
    }
  }
  if (Track) {
    setMatch(best);
  }
  // a full-length match: r takes p's place and p leaves the tree
  p = node;
  dad_[r] = dad_[p];
  LSON(r) = LSON(p);
  RSON(r) = RSON(p);
  dad_[LSON(p)] = static_cast<uint16_t>(r);
  dad_[RSON(p)] = static_cast<uint16_t>(r);
  kids_[dad_[p]][RSON(dad_[p]) == p] = static_cast<uint16_t>(r);
  dad_[p] = NIL;
}

inline void LZARIInternal::deleteNode(int p) {
  const int up = dad_[p];
  if (up == NIL) return;
  const int left = LSON(p), right = RSON(p);
  int q;
  if (left == NIL || right == NIL) {
    q = left ^ right ^ NIL;  // the one child there is, or NIL
  } else {
    q = left;
    if (RSON(q) != NIL) {
      do {
        q = RSON(q);
      } while (RSON(q) != NIL);
      const int qUp = dad_[q];
      RSON(qUp) = LSON(q);
      dad_[LSON(q)] = static_cast<uint16_t>(qUp);
      LSON(q) = static_cast<uint16_t>(left);
      dad_[left] = static_cast<uint16_t>(q);
    }
    RSON(q) = static_cast<uint16_t>(right);
    dad_[right] = static_cast<uint16_t>(q);
  }
  dad_[q] = static_cast<uint16_t>(up);
  kids_[up][RSON(up) == p] = static_cast<uint16_t>(q);  // p's place at its parent
  dad_[p] = NIL;
}

#undef LSON
#undef RSON

// ---- character model ---------------------------------------------------------

// The cumulative counts are kept in two layers so that a count's update
// touches a few vectors rather than every count below it: for symbol k in
// block b = k / 16,
//   cum(k) = blockCum_[b + 1] + innerCum_[k]
// where blockCum_[b] is cum(16 b) itself and innerCum_[k] the frequencies of
// the symbols after k up to the end of its block.
void LZARIInternal::setCum(const uint16_t* full) {
  for (int b = 0; b < CUM_BLOCKS + 1; ++b) blockCum_[b] = full[CUM_BLOCK * b];
  for (int b = CUM_BLOCKS + 1; b < static_cast<int>(sizeof blockCum_ / sizeof blockCum_[0]); ++b) blockCum_[b] = 0;
  for (int k = 0; k < CUM_BLOCKS * CUM_BLOCK; ++k)
    innerCum_[k] = static_cast<uint16_t>(full[k] - blockCum_[k / CUM_BLOCK + 1]);
}

void LZARIInternal::startModel() {
  uint16_t* const symFreq = symFreqStore_ + FREQ_PAD;
  std::memset(symFreqStore_, 0, sizeof symFreqStore_);  // the pad stops scans
  uint16_t full[CUM_BLOCKS * CUM_BLOCK + 1] = {};  // zero past N_CHAR
  for (int sym = N_CHAR; sym >= 1; sym--) {
    const int ch = sym - 1;
    charToSym_[ch] = static_cast<int16_t>(sym);
    symToChar_[sym] = static_cast<int16_t>(ch);
    symFreq[sym] = 1;
    full[sym - 1] = static_cast<uint16_t>(full[sym] + 1);
  }
  symFreq[0] = 0;  // sentinel: differs from every real frequency
  setCum(full);
}

inline void LZARIInternal::updateModel(int sym) {
  uint16_t* const symFreq = symFreqStore_ + FREQ_PAD;
  if (__builtin_expect(blockCum_[0] >= MAX_CUM, 0)) {
    uint16_t full[CUM_BLOCKS * CUM_BLOCK + 1] = {};
    uint32_t c = 0;
    for (int i = N_CHAR; i > 0; i--) {
      full[i] = static_cast<uint16_t>(c);
      symFreq[i] = static_cast<uint16_t>((symFreq[i] + 1) >> 1);
      c += symFreq[i];
    }
    full[0] = static_cast<uint16_t>(c);
    setCum(full);
  }
  // The symbol moves before the first symbol of equal frequency. Runs of
  // equal frequency are mostly short, so the 32 symbols before it are
  // looked at first; a longer run is bisected, which works because
  // frequencies never rise with the index (from 1 on).
  const uint16_t f = symFreq[sym];
  int i;
#if defined(__SSE2__)
  const __m128i vf = _mm_set1_epi16(static_cast<short>(f));
  const __m128i* const before = reinterpret_cast<const __m128i*>(symFreq + sym - 32);
  uint64_t same = 0;
  for (int v = 0; v < 4; ++v)
    same |= static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(before + v), vf))) << (16 * v);
  if (__builtin_expect(~same != 0, 1)) {
    i = sym - 32 + ((63 - __builtin_clzll(~same)) >> 1) + 1;
  } else
#endif
  {
    int base = 0;
    for (int half = 256; half > 0; half >>= 1) {
      const int probe = base + half;
      base = (probe < sym && symFreq[probe] > f) ? probe : base;
    }
    i = base + 1;
  }
  {
    // the swap is harmless when i == sym, and cheaper than a guess at it
    const int chI = symToChar_[i];
    const int chSym = symToChar_[sym];
    symToChar_[i] = static_cast<int16_t>(chSym);
    symToChar_[sym] = static_cast<int16_t>(chI);
    charToSym_[chI] = static_cast<int16_t>(sym);
    charToSym_[chSym] = static_cast<int16_t>(i);
  }
  symFreq[i]++;
  // cum(k) rises for every k < i: in i's block (the last one holding k = i-1)
  // the inner counts from the block's start, and the block counts up to it
  const int block = static_cast<int>(static_cast<unsigned>(i - 1) / CUM_BLOCK);
  const int first = block * CUM_BLOCK;
#if defined(__SSE2__)
  const __m128i lane = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
  const __m128i eight = _mm_set1_epi16(8);
  const __m128i innerTake = _mm_set1_epi16(static_cast<short>(i - first));
  __m128i* const in = reinterpret_cast<__m128i*>(innerCum_ + first);
  _mm_store_si128(in, _mm_sub_epi16(_mm_load_si128(in), _mm_cmpgt_epi16(innerTake, lane)));
  _mm_store_si128(in + 1, _mm_sub_epi16(_mm_load_si128(in + 1), _mm_cmpgt_epi16(innerTake, _mm_add_epi16(lane, eight))));
  const __m128i blockTake = _mm_set1_epi16(static_cast<short>(block + 1));
  __m128i* const bc = reinterpret_cast<__m128i*>(blockCum_);
  __m128i l = lane;
  for (int v = 0; v < 3; ++v, l = _mm_add_epi16(l, eight))
    _mm_store_si128(bc + v, _mm_sub_epi16(_mm_load_si128(bc + v), _mm_cmpgt_epi16(blockTake, l)));
#else
  for (int k = first; k < i; ++k) innerCum_[k]++;
  for (int b = 0; b <= block; ++b) blockCum_[b]++;
#endif
}

// The first symbol whose cumulative count is not above x, which is the
// number of counts above it (they never rise with the index); 1 when x is
// not below the total, which only a damaged stream gives.
inline int LZARIInternal::findSymbol(uint32_t x) const {
  const uint16_t y = static_cast<uint16_t>(std::min<uint32_t>(x, 0x7FFF));  // counts stay below 2^15
#if defined(__SSE2__)
  const __m128i vx = _mm_set1_epi16(static_cast<short>(y));
  const __m128i* const bc = reinterpret_cast<const __m128i*>(blockCum_);
  const uint64_t above = static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpgt_epi16(_mm_load_si128(bc), vx))) |
                         static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpgt_epi16(_mm_load_si128(bc + 1), vx))) << 16 |
                         static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpgt_epi16(_mm_load_si128(bc + 2), vx))) << 32;
  const int blocks = __builtin_ctzll(~above) >> 1;  // blocks whose first count is above x
  if (__builtin_expect(blocks == 0, 0)) return 1;
  const int block = blocks - 1;
  const __m128i vy = _mm_set1_epi16(static_cast<short>(y - blockCum_[block + 1]));
  const __m128i* const in = reinterpret_cast<const __m128i*>(innerCum_ + block * CUM_BLOCK);
  const uint64_t inner = static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpgt_epi16(_mm_load_si128(in), vy))) |
                         static_cast<uint64_t>(_mm_movemask_epi8(_mm_cmpgt_epi16(_mm_load_si128(in + 1), vy))) << 16;
  return block * CUM_BLOCK + (__builtin_ctzll(~inner) >> 1);
#else
  int sym = 0;
  while (sym <= N_CHAR && cum(sym) > y) ++sym;
  return sym == 0 ? 1 : sym;
#endif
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

// Output bits gather in a 64-bit word and go out four bytes at a time; each
// symbol reserves room for that beforehand. n is at most 32 and bits < 2^n.
inline void LZARIInternal::putBits(uint32_t bits, int n) {
  bitAcc_ = (bitAcc_ << n) | bits;
  bitCount_ += n;
  if (bitCount_ >= 32) {
    bitCount_ -= 32;
    const uint32_t be = __builtin_bswap32(static_cast<uint32_t>(bitAcc_ >> bitCount_));
    std::memcpy(out_.get() + outSize_, &be, 4);
    outSize_ += 4;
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
void LZARIInternal::outputPending(uint32_t bit) {
  reserveOut(shifts_ / 8 + 16);
  putBits(bit, 1);
  const uint32_t ones = bit ? 0u : ~0u;
  for (; shifts_ >= 32; shifts_ -= 32) putBits(ones, 32);
  if (shifts_) putBits(ones >> (32 - shifts_), static_cast<int>(shifts_));
  shifts_ = 0;
}

// The reference renormalises one bit at a time: while low and high - 1 agree
// in their top bit it sends that bit, then while the interval straddles the
// middle within the second and third quarters it defers a bit. Both runs are
// counted here at once: the agreeing run is the count of equal leading bits,
// the deferred run the count of leading bit pairs (low 1, high - 1 0) below
// the top bit. A deferred run cannot be followed by an agreeing one, since
// it leaves low below the middle and high above it.
inline void LZARIInternal::encodeSymbol(uint32_t cumHigh, uint32_t cumLow, uint32_t total) {
  const uint32_t range = high_ - low_;
  uint32_t hi = low_ + (range * cumHigh) / total - 1;  // inclusive top
  uint32_t lo = low_ + (range * cumLow) / total;
  const uint32_t diff = lo ^ hi;
  const int k = diff ? __builtin_clz(diff) - 15 : 17;
  // Both runs may be empty; the shifts below are then no-ops (low's top bit
  // is clear and high's set once the agreeing run is out), so only the rare
  // pending bits take a branch.
  if (__builtin_expect(shifts_ != 0, 0) && k) {
    outputPending(lo >> 16);
    putBits((lo >> (17 - k)) & ((1u << (k - 1)) - 1), k - 1);
  } else {
    putBits(lo >> (17 - k), k);
  }
  lo = (lo << k) & (Q4 - 1);
  hi = ((hi << k) | ((1u << k) - 1)) & (Q4 - 1);
  const uint32_t straddle = (lo & ~hi) << 16;
  const int m = __builtin_clz(~straddle);
  shifts_ += static_cast<uint32_t>(m);
  lo = (lo << m) & (Q2 - 1);
  hi = Q2 | (((hi << m) | ((1u << m) - 1)) & (Q2 - 1));
  low_ = lo;
  high_ = hi + 1;
}

void LZARIInternal::encodeEnd() {
  shifts_++;
  outputPending(low_ < Q1 ? 0u : 1u);
  putBits(0, 7);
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
    for (int i = 1; i <= F; i++) insertNode<false>(r - i);
    insertNode<true>(r);
    do {
      if (matchLength_ > len) matchLength_ = len;
      reserveOut(32);
      // a literal, or a match length (coded past the 256 byte values)
      const bool literal = matchLength_ <= THRESHOLD;
      if (literal) matchLength_ = 1;
      const int sym = charToSym_[literal ? textBuf_[r] : 255 - THRESHOLD + matchLength_];
      encodeSymbol(cum(sym - 1), cum(sym), blockCum_[0]);
      updateModel(sym);
      if (!literal) {
        const int position = matchPosition_ - 1;
        encodeSymbol(kPos.cum[position], kPos.cum[position + 1], kPosTotal);
      }
      const int lastMatchLength = matchLength_;
      int i = 0;
      // only the last insert's match is used
      for (; i < lastMatchLength && next < length; i++) {
        const uint8_t c = data[next++];
        deleteNode(s);
        textBuf_[s] = c;
        if (s < F - 1) textBuf_[s + N] = c;
        s = (s + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        if (i + 1 < lastMatchLength) insertNode<false>(r);
        else insertNode<true>(r);
      }
      while (i++ < lastMatchLength) {
        deleteNode(s);
        s = (s + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        if (--len) {
          if (i < lastMatchLength) insertNode<false>(r);
          else insertNode<true>(r);
        }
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
// past inSize_: this is the codec's own bounds-checked reader. Past the end
// the bits read as inFill_ (zeros, or ones for the check of a stream's end);
// inPos_ then counts the missing bytes too, so a cut stream is noticed.
void LZARIInternal::refill() {
  if (inPos_ + 8 <= inSize_) {
    uint64_t w;
    std::memcpy(&w, in_ + inPos_, 8);
    // the bits past the whole bytes counted are the right ones already
    inAcc_ |= __builtin_bswap64(w) >> inBits_;
    const int bytes = (63 - inBits_) >> 3;
    inPos_ += static_cast<size_t>(bytes);
    inBits_ += 8 * bytes;
    return;
  }
  while (inBits_ <= 56) {
    const uint64_t b = inPos_ < inSize_ ? in_[inPos_] : inFill_;
    inAcc_ |= b << (56 - inBits_);
    ++inPos_;
    inBits_ += 8;
  }
}

// n bits, 0 <= n <= 33, most significant first (a refill leaves at least 57).
inline uint32_t LZARIInternal::getBits(int n) {
  if (inBits_ < n) refill();
  const uint32_t v = static_cast<uint32_t>((inAcc_ >> 1) >> (63 - n));
  inAcc_ <<= n;
  inBits_ -= n;
  return v;
}

bool LZARIInternal::inputOverrun() const {
  return consumedBits() > 8 * inSize_ + MAX_PHANTOM_BITS;
}

void LZARIInternal::startDecode() { value_ = getBits(M + 2); }

// Mirrors the encoder's renormalisation on [lo, hi] (hi inclusive); each bit
// step takes one code bit into value_.
inline void LZARIInternal::decodeRenormalise(uint32_t lo, uint32_t hi) {
  const uint32_t diff = lo ^ hi;
  const int k = diff ? __builtin_clz(diff) - 15 : 17;
  lo = (lo << k) & (Q4 - 1);
  hi = ((hi << k) | ((1u << k) - 1)) & (Q4 - 1);
  const uint32_t straddle = (lo & ~hi) << 16;
  const int m = __builtin_clz(~straddle);
  lo = (lo << m) & (Q2 - 1);
  hi = Q2 | (((hi << m) | ((1u << m) - 1)) & (Q2 - 1));
  // both runs' code bits in one read (at most 17 + 16)
  const uint32_t bits = getBits(k + m);
  value_ = static_cast<uint32_t>(((uint64_t{value_} << k) | (bits >> m)) & (Q4 - 1));
  value_ = (((value_ - Q2) << m) + Q2 + (bits & ((1u << m) - 1))) & (Q4 - 1);
  low_ = lo;
  high_ = hi + 1;
}

inline int LZARIInternal::decodeChar() {
  const uint32_t range = high_ - low_;
  const uint32_t total = blockCum_[0];
  const uint32_t x = ((value_ - low_ + 1) * total - 1) / range;
  const int sym = findSymbol(x);
  decodeRenormalise(low_ + (range * cum(sym)) / total, low_ + (range * cum(sym - 1)) / total - 1);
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
  decodeRenormalise(low_ + (range * kPos.cum[position + 1]) / kPosTotal,
                    low_ + (range * kPos.cum[position]) / kPosTotal - 1);
  return position;
}

// One symbol of the stream: a byte, or a copy from the ring cut at the
// stated length. False when the code ran past the end of the input.
inline bool LZARIInternal::decodeTurn(int& r, uint32_t& count, uint32_t stated) {
  if (inputOverrun()) return false;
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
  return true;
}

struct LZARIInternal::DecodeCheckpoint {
  uint8_t textBuf[N];
  int16_t charToSym[N_CHAR], symToChar[N_CHAR + 1];
  uint16_t symFreqStore[FREQ_PAD + N_CHAR + 1];
  uint16_t innerCum[CUM_BLOCKS * CUM_BLOCK];
  uint16_t blockCum[(CUM_BLOCKS + 1 + 7) / 8 * 8];
  uint32_t low, high, value;
  size_t consumed, outSize;
  int r;
  uint32_t count;
};

std::unique_ptr<LZARIInternal::DecodeCheckpoint> LZARIInternal::checkpoint(int r, uint32_t count) const {
  auto m = std::make_unique<DecodeCheckpoint>();
  std::memcpy(m->textBuf, textBuf_, sizeof m->textBuf);
  std::memcpy(m->charToSym, charToSym_, sizeof m->charToSym);
  std::memcpy(m->symToChar, symToChar_, sizeof m->symToChar);
  std::memcpy(m->symFreqStore, symFreqStore_, sizeof m->symFreqStore);
  std::memcpy(m->innerCum, innerCum_, sizeof m->innerCum);
  std::memcpy(m->blockCum, blockCum_, sizeof m->blockCum);
  m->low = low_;
  m->high = high_;
  m->value = value_;
  m->consumed = consumedBits();
  m->outSize = outSize_;
  m->r = r;
  m->count = count;
  return m;
}

// Decodes again from the checkpoint with the bits past the input read as
// ones and compares the bytes with those the zero fill gave.
bool LZARIInternal::endAgreesWithOtherFill(const DecodeCheckpoint& m, uint32_t stated) {
  const size_t tail = outSize_ - m.outSize;
  std::unique_ptr<uint8_t[]> first(new uint8_t[tail ? tail : 1]);
  std::memcpy(first.get(), out_.get() + m.outSize, tail);
  std::memcpy(textBuf_, m.textBuf, sizeof m.textBuf);
  std::memcpy(charToSym_, m.charToSym, sizeof m.charToSym);
  std::memcpy(symToChar_, m.symToChar, sizeof m.symToChar);
  std::memcpy(symFreqStore_, m.symFreqStore, sizeof m.symFreqStore);
  std::memcpy(innerCum_, m.innerCum, sizeof m.innerCum);
  std::memcpy(blockCum_, m.blockCum, sizeof m.blockCum);
  low_ = m.low;
  high_ = m.high;
  value_ = m.value;
  // the input again from the checkpoint's bit on, the bits past it as ones
  inFill_ = 0xFF;
  inPos_ = m.consumed / 8;
  inAcc_ = 0;
  inBits_ = 0;
  if (const int skip = static_cast<int>(m.consumed % 8)) getBits(skip);
  outSize_ = m.outSize;
  int r = m.r;
  uint32_t count = m.count;
  bool agrees = true;
  while (agrees && count < stated) agrees = decodeTurn(r, count, stated);
  inFill_ = 0;
  return agrees && outSize_ - m.outSize == tail && std::memcmp(first.get(), out_.get() + m.outSize, tail) == 0;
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
    // The last symbols of a sound stream are decided by its own bits alone,
    // whatever the bits past its end read as. A stream cut short needs the
    // missing bits, so the decoder's state is kept before its end comes into
    // reach, and the end is decoded again with the missing bits read as ones:
    // a stream whose output then differs is refused rather than turned into
    // bytes that were never in it.
    std::unique_ptr<DecodeCheckpoint> mark;
    while (count < stated) {
      if (!mark && consumedBits() + MAX_BITS_PER_TURN > 8 * inSize_) mark = checkpoint(r, count);
      if (!decodeTurn(r, count, stated)) return fail(LZARI_ERR_TRUNCATED);
    }
    if (inputOverrun()) return fail(LZARI_ERR_TRUNCATED);
    if (mark && !endAgreesWithOtherFill(*mark, stated)) return fail(LZARI_ERR_TRUNCATED);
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
