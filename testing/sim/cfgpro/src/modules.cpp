// The instrument's modules and lists beside the sensors: the sub-module list
// the host reads at detection, the radio and the other wireless modules, the
// radio's configuration, the glance list, Wi-Fi and remote messages.
#include <algorithm>

#include "velsim/config_instrument.h"

namespace velsim::cfgpro {

namespace {
void PutBe32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
}  // namespace

int ConfigInstrument::Now() const {
  if (clock) return *clock;
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - born_).count());
}

uint8_t ConfigInstrument::RadioPower() {
  if (switchedAt_ >= 0 && radioDelay >= 0 && Now() - switchedAt_ >= radioDelay) radioOn = wantOn_;
  return radioOn ? 1 : 0;
}

void ConfigInstrument::AddModuleCommands() {
  // [0] gives the count, [k] module k: flags, type id and serial (26 bytes).
  // Each reply tells the revision it is in, as the instrument does: the host
  // asks for the next module in the revision of the last reply.
  Add(0x4085, [this](const Request& r) {
    if (r.payload.size() != 1) return Reply::refuse();
    const auto rv = node->revisions.find(0x4085);
    const uint8_t revision = rv == node->revisions.end() ? node->defaultRevision : rv->second;
    const size_t k = r.payload[0];
    if (k == 0) return Reply::ok({static_cast<uint8_t>(modules.size())}, revision);
    if (k > modules.size()) return Reply::refuse();
    const SimModule& m = modules[k - 1];
    Bytes b{0, 0};
    PutBe32(b, m.typeId);
    Bytes serial(20, 0);
    std::copy_n(m.serial.begin(), std::min<size_t>(m.serial.size(), 20), serial.begin());
    b.insert(b.end(), serial.begin(), serial.end());
    return Reply::ok(b, revision);
  });

  // Revision 2 names the module by its position first; position 1 is the
  // radio, which comes on late.
  Add(0x2706, [this](const Request& r) {
    if (r.revision != 2 || r.payload.empty()) return Reply::ok({RadioPower()});
    const size_t pos = r.payload[0];
    if (pos == 1) return Reply::ok({RadioPower()});
    if (pos == 0 || pos > modules.size()) return Reply::refuse();
    return Reply::ok({modules[pos - 1].power});
  });
  Add(0x2707, [this](const Request& r) {
    if (r.payload.empty()) return Reply::refuse();
    size_t pos = 1;
    uint8_t power = r.payload[0];
    if (r.revision == 2) {
      if (r.payload.size() != 2) return Reply::refuse();
      pos = r.payload[0];
      power = r.payload[1];
    }
    if (pos != 1) {
      if (pos == 0 || pos > modules.size()) return Reply::refuse();
      modules[pos - 1].power = power;
      return Reply::ok();
    }
    wantOn_ = power == 1;
    switchedAt_ = Now();
    if (!wantOn_) radioOn = false;  // off at once
    return Reply::ok();
  });
  // The radio's fixed configuration: available, radio type, channel mask,
  // region name, default channel.
  Add(0x2717, [this](const Request&) { return Reply::ok(radioConfig); });
  for (uint16_t c : {uint16_t(0x2710), uint16_t(0x2712)}) Add(c, [](const Request&) { return Reply::ok(); }, true);

  // Glance names: status 1 and visible 1 for each entry, zeros past the list.
  Add(0x4090, [this](const Request& r) {
    if (r.payload.size() != 1) return Reply::refuse();
    if (r.payload[0] >= glanceNames.size()) return Reply::ok({0, 0, 0});
    const std::string& n = glanceNames[r.payload[0]].name;
    Bytes b{1, 1};
    b.insert(b.end(), n.begin(), n.end());
    b.push_back(0);
    return Reply::ok(b);
  });
  // The sequence in 64-byte blocks: mark 0 while more follows, 2 on the last.
  Add(0x4092, [this](const Request& r) {
    if (r.payload.size() != 2) return Reply::refuse();
    const size_t from = std::min<size_t>(r.payload[0], glanceSequence.size());
    const size_t to = std::min(glanceSequence.size(), from + std::min<size_t>(r.payload[1], 64));
    Bytes b{static_cast<uint8_t>(to >= glanceSequence.size() ? 2 : 0)};
    b.insert(b.end(), glanceSequence.begin() + static_cast<long>(from), glanceSequence.begin() + static_cast<long>(to));
    return Reply::ok(b);
  });
  Add(0x4292, [this](const Request& r) {
    if (r.payload.size() < 2 || r.payload.size() != size_t{r.payload[1]} + 2u) return Reply::refuse();
    if (r.payload[0] == 0) glanceSequence.clear();
    if (glanceSequence.size() != r.payload[0]) return Reply::refuse();  // blocks out of order
    glanceSequence.insert(glanceSequence.end(), r.payload.begin() + 2, r.payload.end());
    return Reply::ok();
  });

  // Wi-Fi messages as UTF-16LE with their terminator; written as [i, text]
  // in the short (21 characters) or the long (64) form.
  Add(0x7463, [this](const Request& r) {
    if (r.payload.size() != 1 || r.payload[0] > 9) return Reply::refuse();
    Bytes b;
    for (char16_t c : wifiMessages[r.payload[0]]) {
      b.push_back(static_cast<uint8_t>(c));
      b.push_back(static_cast<uint8_t>(c >> 8));
    }
    b.insert(b.end(), {0, 0});
    return Reply::ok(b);
  });
  Add(0x7462, [this](const Request& r) {
    if ((r.payload.size() != 43 && r.payload.size() != 129) || r.payload[0] > 9) return Reply::refuse();
    std::u16string text;
    for (size_t i = 1; i + 1 < r.payload.size(); i += 2) {
      const char16_t c = static_cast<char16_t>(r.payload[i] | r.payload[i + 1] << 8);
      if (!c) break;
      text.push_back(c);
    }
    wifiMessages[r.payload[0]] = text;
    return Reply::ok();
  }, true);
  Add(0x7467, [this](const Request& r) {
    if (r.payload.size() != 1 || r.payload[0] > 9) return Reply::refuse();
    return Reply::ok(remoteMessages[r.payload[0]]);
  });
  Add(0x7468, [](const Request& r) { return r.payload.empty() ? Reply::ok() : Reply::refuse(); }, true);

  // [0] reads item 0x4197, [1, v] writes it; both answer [mode, value].
  Add(0x4097, [this](const Request& r) {
    if (r.payload.empty() || r.payload[0] > 1) return Reply::refuse();
    if (r.payload[0] == 1) {
      if (r.payload.size() != 2) return Reply::refuse();
      item4197 = r.payload[1];
      writes[0x4097].push_back(r.payload);
    }
    return Reply::ok({r.payload[0], item4197});
  });
}

}  // namespace velsim::cfgpro
