// The instrument-wide settings: a set command stores its payload where the
// paired get answers it. Each has the revision the instrument speaks it in
// (255: the instrument gives none) and a first value of the length that
// revision has on the wire.
#include <cstring>
#include <string>

#include "velsim/config_instrument.h"

namespace velsim::cfgpro {

namespace {

struct PlainItem {
  uint16_t get, set;  // set 0: read-only
  uint8_t revision;
  Bytes (*initial)();
};

Bytes Of(std::initializer_list<uint8_t> b) { return Bytes(b); }
// A text in a zero-filled place of `size` bytes.
Bytes Text(const char* s, size_t size) {
  Bytes b(size, 0);
  std::memcpy(b.data(), s, std::min(std::strlen(s), size));
  return b;
}
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const PlainItem kItems[] = {
    {0x203C, 0x223C, 2, [] { return Of({0x01, 0x23}); }},  // a 16-bit map in revision 2
    {0x2050, 0x2240, 1, [] { return Of({1, 2}); }},
    {0x2052, 0x2242, 1, [] { return Of({24, 3, 7, 14, 5, 9}); }},
    {0x2054, 0x2244, 1, [] { return Of({3, 4}); }},
    {0x2055, 0x2245, 1, [] { return Of({1}); }},
    {0x2057, 0x2246, 1, [] { return Of({5}); }},
    {0x4077, 0x4277, 1, [] { return Of({5}); }},  // the same contrast under its newer code
    {0x2044, 0x2248, 1, [] { return Of({2}); }},
    // Pump speed, on time and period (both 32 bits, low byte first): 25 %.
    {0x2058, 0x224A, 2, [] { return Of({3, 0xFA, 0, 0, 0, 0xE8, 0x03, 0, 0}); }},
    {0x2046, 0x224D, 1, [] { return Join({Text("SITE0001", 8), Of({','}), Text("USER0001", 8)}); }},
    {0x205C, 0x224E, 1, [] { return Of({1, 0x00, 0x1E}); }},
    {0x2048, 0x2251, 1, [] { return Of({1}); }},
    {0x2047, 0x2254, 1, [] { return Of({1}); }},
    {0x2063, 0x2263, 1, [] { return Of({2, 1}); }},
    {0x2064, 0x2264, 2, [] { return Of({0x02, 0x58, 0x01}); }},
    {0x2068, 0x2268, 1, [] { return Of({0x05}); }},
    {0x2049, 0x2270, 1, [] { return Of({1}); }},
    {0x2071, 0x2271, 1, [] { return Of({2}); }},
    {0x2043, 0x2272, 1, [] { return Of({1}); }},
    {0x2074, 0x2273, 1, [] { return Of({0x11, 0x22, 0x33, 0x44}); }},
    {0x2075, 0x2275, 1, [] { return Of({1}); }},
    {0x2076, 0x2276, 1, [] { return Of({1}); }},
    {0x2077, 0x2277, 1, [] { return Of({3}); }},
    {0x2091, 0x2291, 1, [] { return Of({1}); }},
    {0x2092, 0x2292, 1, [] { return Of({2}); }},  // the link: module 2, the Wi-Fi module
    {0x2095, 0x2295, 1, [] { return Of({0x12, 0x34}); }},
    {0x2097, 0x2297, 1, [] { return Of({0x41, 0x42, 0x43}); }},
    {0x2099, 0x2299, 255, [] { return Of({1}); }},
    {0x209D, 0x229D, 255, [] { return Of({1}); }},
    {0x20A2, 0x22A7, 1, [] { return Of({1}); }},
    // Server: field, address, port, a byte, two texts of 16.
    {0x20A8, 0x22A8, 1,
     [] { return Join({Of({0, 1, 10, 0, 0, 1, 0x1F, 0x90, 2}), Text("server.local", 16), Text("/fleet", 16)}); }},
    {0x2700, 0x2701, 1, [] { return Of({1}); }},
    {0x2708, 0x2709, 1, [] { return Of({0x12, 0x34}); }},
    {0x270A, 0x270B, 1, [] { return Of({11}); }},
    {0x270C, 0x270D, 1, [] { return Of({0, 30}); }},
    {0x270E, 0x270F, 1, [] { return Of({1}); }},
    {0x2718, 0x2719, 1, [] { return Of({0}); }},
    {0x4082, 0x4083, 1, [] { return Of({1, 2}); }},
    // Worker down (revision 3): its sensitivity (byte 6) one the page
    // offers, high.
    {0x4080, 0x4280, 3, [] { return Of({1, 2, 3, 4, 5, 6, 1, 8, 9}); }},
    {0x4081, 0x4281, 1, [] { return Of({1}); }},
    {0x4087, 0x4287, 1, [] { return Of({1, 10}); }},
    {0x4089, 0x4289, 1, [] { return Of({0, 10, 0, 60, 0, 20, 0, 120}); }},
    {0x4091, 0x4291, 1, [] { return Of({1}); }},
    {0x4093, 0x4293, 1, [] { return Of({1}); }},
    {0x4094, 0x4294, 1, [] { return Of({1}); }},
    // The sensor order: the sensors in sockets 1 and 0, in that order.
    {0x4095, 0x4295, 1, [] { return Of({2, 0x10, 0x02, 0x10, 0x01}); }},
    {0x4098, 0x4298, 255, [] { return Of({1}); }},
    {0x501A, 0x501B, 1, [] { return Of({1}); }},
    {0x501C, 0x501D, 1, [] { return Of({1}); }},
    {0x603A, 0x603B, 1, [] { return Text("EXTBLOCK", 12); }},
    {0x6054, 0x6055, 1, [] { return Of({0x80}); }},  // an advanced user
    {0x605C, 0x605D, 1, [] { return Of({0x12, 0x34}); }},
    {0x6066, 0x6067, 1, [] { return Of({1}); }},
    {0x606C, 0x606D, 1, [] { return Of({1}); }},
    {0x606E, 0x606F, 1, [] { return Of({1}); }},
    {0x6078, 0x6079, 1, [] { return Of({0x56, 0x78}); }},
    {0x607A, 0x607B, 1, [] { return Of({1}); }},
    {0x60D2, 0x62D2, 1, [] { return Of({1}); }},
    {0x60D3, 0x62D3, 1, [] { return Of({1}); }},
    // Wi-Fi, as the instrument keeps its network: DHCP off, the static
    // address, net mask, gateway and remote address (four bytes each), the
    // remote port and the channel mask (high byte first), the security mode
    // and the byte after it, the key and the two names.
    {0x7461, 0x7460, 1,
     [] {
       return Join({Of({0, 192, 168, 1, 50, 255, 255, 255, 0, 192, 168, 1, 1, 192, 168, 1, 10, 0x00, 0x50, 0x01, 0xBB,
                        2, 10}),
                    Text("secretkey1", 64), Text("SimAP", 33), Text("Anchor", 33)});
     }},
    {0x7465, 0x7464, 1, [] { return Of({0x10, 0x20, 3, 4, 5, 6, 7, 8, 1}); }},
    // Shown with the instrument's state, and set from its pages: the LEL
    // unit, calibration time, pump time, gamma coefficient, menu access and
    // radiation alarm signals.
    {0x2042, 0x2253, 1, [] { return Of({1}); }},
    {0x205D, 0x2252, 1, [] { return Of({0, 5}); }},
    {0x206E, 0x226E, 1, [] { return Of({1, 2}); }},
    {0x603C, 0x603D, 1, [] { return Of({0, 1}); }},
    {0x6056, 0x6057, 1, [] { return Of({0, 3}); }},
    {0x605A, 0x605B, 1, [] { return Of({1}); }},
    // The custom LEL gas, its name unterminated as a write sends it.
    {0x2062, 0x2262, 1, [] { return Join({Of({1, 2, 0, 3, 0, 4}), Text("Profile", 7)}); }},
    // Read-only.
    {0x203D, 0, 1, [] { return Of({1, 2, 3}); }},
    {0x203F, 0, 1, [] { return Of({1}); }},
    {0x2040, 0, 1, [] { return Of({37}); }},
    {0x2041, 0, 1, [] { return Of({22 + 100}); }},  // degrees Celsius plus 100: 22 C
    {0x2056, 0, 1, [] { return Of({0x01, 0x2C}); }},
    {0x205A, 0, 1, [] { return Of({1, 0, 0, 0}); }},
    {0x205E, 0, 1, [] { return Of({1}); }},
    {0x205F, 0, 1, [] { return Of({0, 1, 2}); }},  // languages offered
    {0x2079, 0, 1, [] { return Of({18}); }},  // the radio module of the sub-module list
    {0x2098, 0, 1, [] { return Text("LIST00000001", 12); }},
    {0x20A3, 0, 1, [] { return Join({Text("apn.sim", 15), Text("user", 15), Text("pass", 15), Of({2})}); }},
    {0x60D1, 0, 1, [] { return Of({1, 0, 2, 0}); }},
};

}  // namespace

void ConfigInstrument::AddPlainItems() {
  for (const PlainItem& i : kItems) {
    Item(i.get, i.set, i.initial());
    if (i.revision != node->defaultRevision) {
      node->revisions[i.get] = i.revision;
      if (i.set) node->revisions[i.set] = i.revision;
    }
  }
  // The system options are the node's own, which detection reads.
  Add(0x228B, [this](const Request& r) {
    if (r.payload.size() != 4) return Reply::refuse();
    node->sysOptions = r.payload;
    return Reply::ok();
  }, true);
}

void ConfigInstrument::ResetItems() {
  for (const PlainItem& i : kItems) items[i.get] = i.initial();
}

}  // namespace velsim::cfgpro
