// Any S1 image: loading never reads past it, and whatever loads saves to an
// image that loads back to the same image.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "logbook/module_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  logbook::CModuleData model;
  if (!model.LoadModelStream(std::span<const uint8_t>(data, size))) {
    if (!model.events.empty()) std::abort();
    return 0;
  }
  std::vector<uint8_t> first, second;
  if (!model.SaveModelStream(first)) std::abort();
  logbook::CModuleData again;
  if (!again.LoadModelStream(first) || !again.SaveModelStream(second) || first != second) std::abort();
  std::vector<uint8_t> time;
  if (!model.SaveTimeStream(time) || !again.LoadTimeStream(time)) std::abort();
  return 0;
}
