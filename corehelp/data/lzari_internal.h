#pragma once
// The state behind an LZARI (and TPF reader) handle: search trees, models,
// arithmetic coder and the growing output. Allocated once per handle.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "corehelp/lzari.h"

class LZARIInternal {
public:
  static constexpr int N = 4096;         // ring buffer
  static constexpr int F = 60;           // longest match
  static constexpr int THRESHOLD = 2;    // matches this short go as literals
  static constexpr int NIL = N;          // no node
  static constexpr int N_CHAR = 256 - THRESHOLD + F;

  LZARIInternal();
  virtual ~LZARIInternal();
  LZARIInternal(const LZARIInternal&) = delete;
  LZARIInternal& operator=(const LZARIInternal&) = delete;

  bool compress(const uint8_t* data, uint32_t length);
  bool expand(const uint8_t* data, size_t length);
  void release();

  const uint8_t* output() const { return out_.get(); }
  uint8_t* output() { return out_.get(); }
  size_t outputSize() const { return outSize_; }
  // The length the last successful expand stated (0 for an empty stream).
  uint32_t statedLength() const { return stated_; }

  void setMaxOutput(uint32_t n) { maxOutput_ = n; }
  int lastError() const { return error_; }

private:
  // search trees
  void initTree();
  template <bool Track>
  void insertNode(int r);
  void deleteNode(int p);
  void setMatch(int best);
  // models
  void startModel();
  void setCum(const uint16_t* full);
  void updateModel(int sym);
  int findSymbol(uint32_t x) const;
  // output
  bool reserveOut(size_t extra);
  void putBits(uint32_t bits, int n);
  void outputPending(uint32_t bit);
  void flushBits();
  void encodeSymbol(uint32_t cumHigh, uint32_t cumLow, uint32_t total);
  void encodeEnd();
  // input
  void refill();
  uint32_t getBits(int n);
  bool inputOverrun() const;
  size_t consumedBits() const { return 8 * inPos_ - static_cast<size_t>(inBits_); }
  bool decodeTurn(int& r, uint32_t& count, uint32_t stated);
  struct DecodeCheckpoint;
  std::unique_ptr<DecodeCheckpoint> checkpoint(int r, uint32_t count) const;
  bool endAgreesWithOtherFill(const DecodeCheckpoint& mark, uint32_t stated);
  void startDecode();
  void decodeRenormalise(uint32_t lo, uint32_t hi);
  int decodeChar();
  int decodePosition();

  bool fail(int error);

  // 8 spare bytes after the ring (and its mirror of the first F-1 bytes) let
  // the match search compare a word at a time without leaving the array.
  alignas(16) uint8_t textBuf_[N + F - 1 + 8];
  int matchPosition_ = 0, matchLength_ = 0;
  // kids_[p][0] is the left and kids_[p][1] the right child of node p; the
  // roots N+1 .. N+256 use only their right child, as in the reference.
  uint16_t kids_[N + 257][2];
  uint16_t dad_[N + 1];

  int16_t charToSym_[N_CHAR], symToChar_[N_CHAR + 1];
  // 16 bits suffice (the total stays below 2^15) and let the counts
  // move eight to a vector step
  // symbol s's frequency is symFreqStore_[FREQ_PAD + s]; the zero pad in
  // front lets the model look at the 32 symbols before any symbol
  static constexpr int FREQ_PAD = 32;
  alignas(16) uint16_t symFreqStore_[FREQ_PAD + N_CHAR + 1];
  // cumulative counts in two layers (see setCum), padded to whole vectors
  static constexpr int CUM_BLOCK = 16;
  static constexpr int CUM_BLOCKS = (N_CHAR + 1 + CUM_BLOCK - 1) / CUM_BLOCK;
  alignas(16) uint16_t innerCum_[CUM_BLOCKS * CUM_BLOCK];
  alignas(16) uint16_t blockCum_[(CUM_BLOCKS + 1 + 7) / 8 * 8];
  uint32_t cum(int k) const {
    const unsigned u = static_cast<unsigned>(k);
    return blockCum_[u / CUM_BLOCK + 1] + innerCum_[u];
  }

  // arithmetic coder; set up by the constructor and release() only
  uint32_t low_ = 0, high_ = 0, value_ = 0;
  uint32_t shifts_ = 0;
  uint64_t bitAcc_ = 0;  // pending output bits, most significant first
  int bitCount_ = 0;
  uint64_t inAcc_ = 0;   // input bits not yet consumed, at the top
  int inBits_ = 0;       // how many of them count

  const uint8_t* in_ = nullptr;
  size_t inSize_ = 0, inPos_ = 0;  // inPos_ runs past inSize_ by the missing bytes read
  uint64_t inFill_ = 0;            // what a missing byte reads as

  std::unique_ptr<uint8_t[]> out_;
  size_t outSize_ = 0, outCap_ = 0;
  size_t outLimit_ = SIZE_MAX;  // most an operation can write, zero byte included
  uint32_t stated_ = 0;
  uint32_t maxOutput_ = LZARI_DEFAULT_MAX_OUTPUT;
  int error_ = LZARI_OK;
};
