#pragma once
// A station link that hands the model's commands straight to an in-memory
// station, so the model's side of the protocol is tested without a port.
#include "station/station_link.h"
#include "station_files.h"

class MemoryStationLink : public station::StationLink {
public:
  explicit MemoryStationLink(stationsim::StationFiles& files) : files_(files) {}
  int DetectInstrument(DxbHeader& h, uint8_t) override {
    h.version = 21;
    h.address1 = 5;
    h.address2 = 1;
    ++detects;
    return 1;
  }
  void ClearBuffer(uint8_t pipe) override { clears.push_back(pipe); }
  bool SendWithRevision(const DxbHeader&, uint16_t code, const void* payload, int length, uint16_t* status,
                        const uint8_t** reply, int* replyLength, int) override {
    const auto* p = static_cast<const uint8_t*>(payload);
    auto r = files_.handle(code, stationsim::Bytes(p, p + length));
    *status = 0;
    if (!r) return false;
    last_ = *r;
    *reply = last_.data();
    *replyLength = static_cast<int>(last_.size());
    *status = static_cast<uint16_t>(code + 0x100);
    return true;
  }
  int detects = 0;
  std::vector<uint8_t> clears;

private:
  stationsim::StationFiles& files_;
  stationsim::Bytes last_;
};
