/*
 * Serves ten 19-byte gas records from memory: the constructor fills them, 0x207C reads one in
 * segments and 0x227C replaces one whole, so a later read returns what was written. The handlers
 * capture this object, which must outlive the node's use of them.
 */
#include "velsim/lumid_instrument.h"

#include <cstring>

namespace velsim::lumid {

LumidInstrument::LumidInstrument() {
  const char* names[10] = {"Isobutylene", "Benzene", "Toluene", "Ammonia", "Hexane",
                           "Acetone", "Styrene", "Xylene", "Ethanol", "Phosphine"};
  for (size_t i = 0; i < slots.size(); ++i) {
    slots[i] = Bytes(19, 0);
    std::memcpy(slots[i].data(), names[i], std::strlen(names[i]));
    // Stored high byte first in the final two bytes: slot 3 gets 130, or 00 82.
    const uint16_t cf = static_cast<uint16_t>(100 + 10 * i);
    slots[i][17] = uint8_t(cf >> 8);
    slots[i][18] = uint8_t(cf);
  }
}

void LumidInstrument::installOn(Node& node) {
  node.id = kLumidId;
  node.modelName = "LG-1";
  node.productName = "Simulated gas-search instrument";
  node.registerCommand(0x207C, [this](Node&, const Request& r) {
    if (r.payload.size() < 3 || r.payload[0] > 9) return Reply::refuse(1);
    if (shortSegment) return Reply::ok(Bytes(4, 0));
    const size_t segment = (size_t(r.payload[1]) << 8) | r.payload[2];
    const Bytes& slot = slots[r.payload[0]];
    // With 10 bytes per segment, segment 0 carries 10 bytes and segment 1 the remaining 9 with the
    // last flag.
    const size_t from = segment * segmentBytes;
    const size_t to = std::min(slot.size(), from + segmentBytes);
    const bool last = !neverLast && to >= slot.size();
    Bytes reply = {r.payload[0], uint8_t(last ? 1 : 0), r.payload[1], r.payload[2]};
    // Past the end, from exceeds to, so the range must not be copied. Under neverLast filler bytes
    // go out instead, so the reader keeps receiving data without an end.
    if (from < slot.size()) reply.insert(reply.end(), slot.begin() + long(from), slot.begin() + long(to));
    else if (neverLast) reply.insert(reply.end(), segmentBytes, 0x41);
    return Reply::ok(reply);
  });
  node.registerCommand(0x227C, [this](Node&, const Request& r) {
    if (silentWrite) return Reply::silent();
    if (r.payload.size() != 133 || r.payload[0] > 9) return Reply::refuse(1);
    const bool faulty = writeFault != WriteFault::None && r.payload[0] == writeFaultSlot;
    if (faulty && writeFault == WriteFault::Refuse) return Reply::refuse(1);
    if (faulty && writeFault == WriteFault::Silence) return Reply::silent();
    // Only the 19 bytes after the 4-byte prefix are kept; the rest of the 133 is ignored.
    slots[r.payload[0]].assign(r.payload.begin() + 4, r.payload.begin() + 23);
    if (faulty) return Reply::ok({r.payload[0]});
    return Reply::ok({r.payload[0], r.payload[1], r.payload[2], r.payload[3]});
  });
}

}  // namespace velsim::lumid
