/*
 * Registers three handlers that read the instrument's public fields afresh on each request, so the
 * instrument must outlive the node's use of them. Once the 0x2287 handler sets shutDown, all three
 * go silent.
 */
#include "velsim/gamma_instrument.h"

namespace velsim::gamma {

void GammaInstrument::installOn(Node& node) {
  node.id = kGammaId;
  node.modelName = "GR-2";
  node.productName = "Simulated gamma instrument";
  node.registerCommand(0x6092, [this](Node&, const Request&) {
    if (shutDown) return Reply::silent();
    Bytes b = {uint8_t(dose >> 24), uint8_t(dose >> 16), uint8_t(dose >> 8), uint8_t(dose)};
    // Only shortens: 4 or more keeps the whole big-endian dose.
    b.resize(cutDoseReplyTo < b.size() ? cutDoseReplyTo : b.size());
    return Reply::ok(b);
  });
  node.registerCommand(0x6093, [this](Node&, const Request& r) {
    if (shutDown) return Reply::silent();
    if (refuseClear || r.payload.size() != 4) return Reply::refuse(1);
    dose = 0;
    ++clears;
    return Reply::ok();
  });
  node.registerCommand(0x2287, [this](Node&, const Request&) {
    if (shutDown || silentShutdown) return Reply::silent();
    shutDown = true;
    return Reply::ok();
  });
}

}  // namespace velsim::gamma
