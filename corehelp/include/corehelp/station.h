#pragma once
// One docking station that answered discovery, as the UDP reply describes it.
#include <cstdint>

struct StationInfo {
  char ip[16] = {};        // sender's IPv4 address, dotted text
  char text[20] = {};      // the reply's first characters, cut after 10
  uint16_t port = 0;       // reply bytes 10 << 8 | 11 (reply longer than 11 bytes)
  uint16_t flags = 0;      // reply bytes 12 << 8 | 13 (reply longer than 31 bytes); bit 0 cleared when it reports us
  char reportedIp[16] = {};  // "%d.%d.%d.%d" of reply bytes 17, 16, 15, 14 (reply longer than 31 bytes)
  uint8_t reserved[12] = {};
};

// The text a station answers: sent without a terminating zero.
inline constexpr char Linkhelp_DiscoveryText[] = "Velmora Studio II for Ombrel 2\r\n";
