/*
 * Packs bytes by replacing repeats with a length and a distance back into a 4096-byte ring, then
 * arithmetic-coding those symbols into a bit stream behind a four-byte little-endian length. The
 * encoder finds each repeat through binary trees over the ring, while the decoder needs only the
 * ring and the same frequency model. Both sides must start from the same ring fill and model and
 * update the model after each character symbol, or they drift apart. Position weights stay fixed
 * once set. All of this state sits in one object that serves a single call.
 */
#include "lzari_oracle.h"

#include <cstring>
#include <memory>

namespace lzari_oracle {
namespace {

constexpr int N = 4096;
constexpr int F = 60;
constexpr int THRESHOLD = 2;
constexpr int NIL = N;
constexpr int M = 15;
constexpr unsigned long Q1 = 1UL << M;
constexpr unsigned long Q2 = 2 * Q1;
constexpr unsigned long Q3 = 3 * Q1;
constexpr unsigned long Q4 = 4 * Q1;
// Keeping totals below Q1 leaves every symbol a non-empty slice, because the interval is wider
// than Q1 after renormalising. It also keeps range times total within 32 bits: 131072 * 32767 is
// below 2^32.
constexpr unsigned MAX_CUM = Q1 - 1;
// Symbols 0 to 255 are literal bytes and 256 to 313 stand for match lengths 3 to 60, which gives
// 314.
constexpr int N_CHAR = 256 - THRESHOLD + F;

struct Coder {
  // The extra F - 1 bytes mirror the ring's start, so a 60-byte comparison from any slot needs no
  // wrap.
  unsigned char text_buf[N + F - 1] = {};
  int match_position = 0, match_length = 0;
  // Indexes N + 1 to N + 256 of rson are the roots of 256 trees, one for each first byte. NIL is a
  // real index, so writing through a missing child is harmless.
  int lson[N + 1] = {}, rson[N + 257] = {}, dad[N + 1] = {};
  int char_to_sym[N_CHAR] = {}, sym_to_char[N_CHAR + 1] = {};
  unsigned sym_freq[N_CHAR + 1] = {}, sym_cum[N_CHAR + 1] = {}, position_cum[N + 1] = {};
  unsigned long low = 0, high = Q4, value = 0;
  int shifts = 0;
  unsigned put_buffer = 0, put_mask = 128;
  unsigned get_buffer = 0, get_mask = 0;
  std::vector<uint8_t> out;
  const std::vector<uint8_t>* in = nullptr;
  size_t in_pos = 0;

  void PutBit(int bit) {
    if (bit) put_buffer |= put_mask;
    if ((put_mask >>= 1) == 0) {
      out.push_back(static_cast<uint8_t>(put_buffer));
      put_buffer = 0;
      put_mask = 128;
    }
  }
  void FlushBitBuffer() {
    for (int i = 0; i < 7; i++) PutBit(0);
  }
  int GetBit() {
    if ((get_mask >>= 1) == 0) {
      // Past the end the bits read as ones, as a C stream's end-of-file
      // value would give them: a sound stream must not depend on them.
      get_buffer = in_pos < in->size() ? (*in)[in_pos] : 0xFFFFFFFFu;
      ++in_pos;
      get_mask = 128;
    }
    return (get_buffer & get_mask) != 0;
  }

  void InitTree() {
    for (int i = N + 1; i <= N + 256; i++) rson[i] = NIL;
    for (int i = 0; i < N; i++) dad[i] = NIL;
  }
  // Adds the string at r to its tree and leaves the longest match met on the way down in
  // match_length and match_position. On equal lengths the smaller distance wins, as near positions
  // cost fewer bits.
  void InsertNode(int r) {
    int i, p, cmp, temp;
    unsigned char* key;
    cmp = 1;
    key = &text_buf[r];
    p = N + 1 + key[0];
    rson[r] = lson[r] = NIL;
    match_length = 0;
    for (;;) {
      if (cmp >= 0) {
        if (rson[p] != NIL) p = rson[p];
        else { rson[p] = r; dad[r] = p; return; }
      } else {
        if (lson[p] != NIL) p = lson[p];
        else { lson[p] = r; dad[r] = p; return; }
      }
      for (i = 1; i < F; i++)
        if ((cmp = key[i] - text_buf[p + i]) != 0) break;
      if (i > THRESHOLD) {
        if (i > match_length) {
          match_position = (r - p) & (N - 1);
          if ((match_length = i) >= F) break;
        } else if (i == match_length) {
          if ((temp = (r - p) & (N - 1)) < match_position) match_position = temp;
        }
      }
    }
    // A full 60-byte match means both strings are equal, so r takes over p's place and the older
    // slot leaves the tree.
    dad[r] = dad[p];
    lson[r] = lson[p];
    rson[r] = rson[p];
    dad[lson[p]] = r;
    dad[rson[p]] = r;
    if (rson[dad[p]] == p) rson[dad[p]] = r;
    else lson[dad[p]] = r;
    dad[p] = NIL;
  }
  void DeleteNode(int p) {
    int q;
    // Slots that were never inserted, or were replaced by an equal string, have no parent and need
    // no unlinking.
    if (dad[p] == NIL) return;
    if (rson[p] == NIL) q = lson[p];
    else if (lson[p] == NIL) q = rson[p];
    else {
      // With two children, the largest node of the left subtree takes p's place, which keeps the
      // order intact.
      q = lson[p];
      if (rson[q] != NIL) {
        do { q = rson[q]; } while (rson[q] != NIL);
        rson[dad[q]] = lson[q];
        dad[lson[q]] = dad[q];
        lson[q] = lson[p];
        dad[lson[p]] = q;
      }
      rson[q] = rson[p];
      dad[rson[p]] = q;
    }
    dad[q] = dad[p];
    if (rson[dad[p]] == p) rson[dad[p]] = q;
    else lson[dad[p]] = q;
    dad[p] = NIL;
  }

  void StartModel() {
    sym_cum[N_CHAR] = 0;
    for (int sym = N_CHAR; sym >= 1; sym--) {
      int ch = sym - 1;
      char_to_sym[ch] = sym;
      sym_to_char[sym] = ch;
      sym_freq[sym] = 1;
      sym_cum[sym - 1] = sym_cum[sym] + sym_freq[sym];
    }
    // The zero frequency is a sentinel: it stops UpdateModel's leftward scan at symbol 1.
    sym_freq[0] = 0;
    position_cum[N] = 0;
    for (int i = N; i >= 1; i--) position_cum[i - 1] = position_cum[i] + 10000 / (i + 200);
  }
  void UpdateModel(int sym) {
    int i, c, ch_i, ch_sym;
    if (sym_cum[0] >= MAX_CUM) {
      c = 0;
      // Halving rounds up, so no frequency falls to zero and the descending order survives.
      for (i = N_CHAR; i > 0; i--) {
        sym_cum[i] = c;
        c += (sym_freq[i] = (sym_freq[i] + 1) >> 1);
      }
      sym_cum[0] = c;
    }
    // Moves the symbol to the front of its equal-frequency group before counting it, so
    // frequencies stay sorted. If 'a' is coded first it sits at 98 among all ones, swaps with
    // symbol 1 and then has frequency 2.
    for (i = sym; sym_freq[i] == sym_freq[i - 1]; i--) {}
    if (i < sym) {
      ch_i = sym_to_char[i];
      ch_sym = sym_to_char[sym];
      sym_to_char[i] = ch_sym;
      sym_to_char[sym] = ch_i;
      char_to_sym[ch_i] = sym;
      char_to_sym[ch_sym] = i;
    }
    sym_freq[i]++;
    while (--i >= 0) sym_cum[i]++;
  }

  void Output(int bit) {
    PutBit(bit);
    for (; shifts > 0; shifts--) PutBit(!bit);
  }
  // Doubles the interval while its leading bit is settled. When it straddles the middle within Q1
  // to Q3 the bit is still open, so shifts counts it and Output later writes the opposite bit that
  // many times.
  void Renormalise() {
    for (;;) {
      if (high <= Q2) Output(0);
      else if (low >= Q2) { Output(1); low -= Q2; high -= Q2; }
      else if (low >= Q1 && high <= Q3) { shifts++; low -= Q1; high -= Q1; }
      else break;
      low += low;
      high += high;
    }
  }
  void EncodeChar(int ch) {
    int sym = char_to_sym[ch];
    unsigned long range = high - low;
    // The new high needs the old low, so it must be computed first.
    high = low + (range * sym_cum[sym - 1]) / sym_cum[0];
    low += (range * sym_cum[sym]) / sym_cum[0];
    Renormalise();
    UpdateModel(sym);
  }
  void EncodePosition(int position) {
    unsigned long range = high - low;
    high = low + (range * position_cum[position]) / position_cum[0];
    low += (range * position_cum[position + 1]) / position_cum[0];
    Renormalise();
  }
  void EncodeEnd() {
    // One more pending bit makes the ending 01 or 10, naming a quarter that lies wholly inside the
    // final interval.
    shifts++;
    if (low < Q1) Output(0);
    else Output(1);
    FlushBitBuffer();
  }

  // Totals fall as the index rises, so this finds the first i with sym_cum[i] <= x. The position
  // search does the same but returns one less, as positions count from 0.
  int BinarySearchSym(unsigned x) {
    int i = 1, j = N_CHAR;
    while (i < j) {
      int k = (i + j) / 2;
      if (sym_cum[k] > x) i = k + 1;
      else j = k;
    }
    return i;
  }
  int BinarySearchPos(unsigned x) {
    int i = 1, j = N;
    while (i < j) {
      int k = (i + j) / 2;
      if (position_cum[k] > x) i = k + 1;
      else j = k;
    }
    return i - 1;
  }
  void StartDecode() {
    for (int i = 0; i < M + 2; i++) value = 2 * value + GetBit();
  }
  void DecodeRenormalise() {
    for (;;) {
      if (low >= Q2) { value -= Q2; low -= Q2; high -= Q2; }
      else if (low >= Q1 && high <= Q3) { value -= Q1; low -= Q1; high -= Q1; }
      else if (high > Q2) break;
      low += low;
      high += high;
      value = 2 * value + GetBit();
    }
  }
  int DecodeChar() {
    unsigned long range = high - low;
    // Inverts the encoder's rounded-down division, so the search lands on the symbol whose slice
    // holds value.
    int sym = BinarySearchSym(static_cast<unsigned>(((value - low + 1) * sym_cum[0] - 1) / range));
    high = low + (range * sym_cum[sym - 1]) / sym_cum[0];
    low += (range * sym_cum[sym]) / sym_cum[0];
    DecodeRenormalise();
    int ch = sym_to_char[sym];
    UpdateModel(sym);
    return ch;
  }
  int DecodePosition() {
    unsigned long range = high - low;
    int position = BinarySearchPos(static_cast<unsigned>(((value - low + 1) * position_cum[0] - 1) / range));
    high = low + (range * position_cum[position]) / position_cum[0];
    low += (range * position_cum[position + 1]) / position_cum[0];
    DecodeRenormalise();
    return position;
  }

  void Encode(const std::vector<uint8_t>& data) {
    uint32_t textsize = static_cast<uint32_t>(data.size());
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(textsize >> (8 * b)));
    if (textsize == 0) return;
    size_t next = 0;
    auto getc = [&]() -> int { return next < data.size() ? data[next++] : -1; };
    int i, c, len, r, s, last_match_length;
    StartModel();
    InitTree();
    s = 0;
    r = N - F;
    for (i = s; i < r; i++) text_buf[i] = ' ';
    for (len = 0; len < F && (c = getc()) != -1; len++) text_buf[r + len] = static_cast<unsigned char>(c);
    for (i = 1; i <= F; i++) InsertNode(r - i);
    InsertNode(r);
    do {
      // Near the end of the input the tree can match stale bytes beyond the lookahead, so the
      // length is cut to what remains.
      if (match_length > len) match_length = len;
      if (match_length <= THRESHOLD) {
        match_length = 1;
        EncodeChar(text_buf[r]);
      } else {
        EncodeChar(255 - THRESHOLD + match_length);
        EncodePosition(match_position - 1);
      }
      last_match_length = match_length;
      for (i = 0; i < last_match_length && (c = getc()) != -1; i++) {
        // The string at s must leave the tree before its first byte is overwritten.
        DeleteNode(s);
        text_buf[s] = static_cast<unsigned char>(c);
        if (s < F - 1) text_buf[s + N] = static_cast<unsigned char>(c);
        s = (s + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        InsertNode(r);
      }
      // Once input runs out, the remaining steps only shrink the lookahead, and nothing is
      // inserted when it is empty.
      while (i++ < last_match_length) {
        DeleteNode(s);
        s = (s + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        if (--len) InsertNode(r);
      }
    } while (len > 0);
    EncodeEnd();
  }

  void Decode(const std::vector<uint8_t>& stream) {
    if (stream.size() < 4) return;
    uint32_t textsize = stream[0] | stream[1] << 8 | stream[2] << 16 | static_cast<uint32_t>(stream[3]) << 24;
    if (textsize == 0) return;
    in = &stream;
    in_pos = 4;
    int i, j, k, r, c;
    StartDecode();
    StartModel();
    for (i = 0; i < N - F; i++) text_buf[i] = ' ';
    r = N - F;
    for (uint32_t count = 0; count < textsize;) {
      c = DecodeChar();
      if (c < 256) {
        out.push_back(static_cast<uint8_t>(c));
        text_buf[r++] = static_cast<unsigned char>(c);
        r &= (N - 1);
        count++;
      } else {
        // Positions are stored as distance minus one, so position 0 means the byte just before r.
        i = (r - DecodePosition() - 1) & (N - 1);
        j = c - 255 + THRESHOLD;
        // Copying byte by byte lets a match overlap its own output: distance 1 with length 60
        // repeats one byte 60 times.
        for (k = 0; k < j; k++) {
          c = text_buf[(i + k) & (N - 1)];
          out.push_back(static_cast<uint8_t>(c));
          text_buf[r++] = static_cast<unsigned char>(c);
          r &= (N - 1);
          count++;
        }
      }
    }
  }
};

}  // namespace

std::vector<uint8_t> compress(const std::vector<uint8_t>& in) {
  auto c = std::make_unique<Coder>();
  c->Encode(in);
  return std::move(c->out);
}

std::vector<uint8_t> expand(const std::vector<uint8_t>& in) {
  auto c = std::make_unique<Coder>();
  c->Decode(in);
  return std::move(c->out);
}

}  // namespace lzari_oracle
