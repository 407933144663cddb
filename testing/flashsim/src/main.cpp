// velflashsim: an instrument (optionally behind a relay) on a pty, for
// trying flashtool by hand. Prints the pty's path; map it as a COM port in
// the suite's config.ini ([serial_ports] COM7=<path>). Ends at end of input.
//   velflashsim [--relay] [--no-bootloader] [--text] [--throttle]
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "flashsim/flashsim.h"

int main(int argc, char** argv) {
  bool relay = false, throttle = false;
  flashsim::Instrument::Config cfg;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--relay")) {
      relay = true;
    } else if (!std::strcmp(argv[i], "--no-bootloader")) {
      cfg.hasBootLoader = false;
    } else if (!std::strcmp(argv[i], "--text")) {
      cfg.protocol = 1;
    } else if (!std::strcmp(argv[i], "--throttle")) {
      throttle = true;
    } else {
      std::fprintf(stderr, "usage: velflashsim [--relay] [--no-bootloader] [--text] [--throttle]\n");
      return 2;
    }
  }
  auto instrument = std::make_shared<flashsim::Instrument>(cfg);
  std::shared_ptr<flashsim::BytePeer> peer = instrument;
  if (relay) {
    // Relay 1 of a relay.bin with RelayType=1, Baudrate=9600, Unit2_Uart=2.
    auto r = std::make_shared<flashsim::Relay>(flashsim::Relay::Config{});
    r->attach(2, instrument);
    peer = r;
  }
  flashsim::PtyLink link(peer);
  if (!link.ok()) {
    std::fprintf(stderr, "velflashsim: no pty\n");
    return 1;
  }
  link.setThrottle(throttle);
  std::printf("%s\n", link.slavePath().c_str());
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  std::printf("firmware %s\n", instrument->firmware().c_str());
  return 0;
}
