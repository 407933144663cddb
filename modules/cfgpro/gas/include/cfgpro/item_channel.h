#pragma once
// What the gas library and the instrument road need from a conversation
// with the instrument: the revision a command is spoken in, and one
// exchange of a command word with its payload. The real one runs over a
// device link; tests and the fuzzer serve their own replies.
#include <cstdint>
#include <span>
#include <vector>

namespace cfgpro {

class ItemChannel {
public:
  virtual ~ItemChannel() = default;
  // The revision of the word's code (a word's nonzero high half stands in
  // for an instrument that names none).
  virtual uint8_t Revision(uint32_t word) = 0;
  // Sends (Revision(word) << 16) | code with three tries. False when no
  // accepted reply came; else `reply` holds its payload and `status` (when
  // given) the reply's status word.
  virtual bool Send(uint32_t word, std::span<const uint8_t> payload, std::vector<uint8_t>& reply,
                    uint32_t* status = nullptr) = 0;
};

}  // namespace cfgpro
