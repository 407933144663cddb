#pragma once
// A station link that hands the model's commands straight to an in-memory
// station, so the model's side of the protocol is tested without a port. It
// keeps what a real link would show: the command words sent, the revision
// queries and the dump lines.
#include <map>
#include <string>
#include <vector>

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
  // Each command's revision is its code's low byte, so a test can tell a
  // merged revision from a missing one.
  uint8_t GetCommandRevision(uint16_t code) override {
    ++revisionQueries[code];
    return static_cast<uint8_t>(code & 0xFF) | 0x80;
  }
  bool SendAndRecv3(DxbHeader, uint32_t word, const void* payload, int length, uint32_t* status,
                    const uint8_t** reply, int* replyLength, int) override {
    words.push_back(word);
    const auto code = static_cast<uint16_t>(word & 0xFFFF);
    const auto* p = static_cast<const uint8_t*>(payload);
    auto r = files_.handle(code, stationsim::Bytes(p, p + length));
    if (!r) return false;
    last_ = *r;
    *reply = last_.data();
    *replyLength = static_cast<int>(last_.size());
    // The high half of a real status carries more than the reply code.
    *status = 0x00AB0000u | linkReplyCode(code);
    return true;
  }
  void DumpText(std::string_view line) override { dump.emplace_back(line); }

  int detects = 0;
  std::vector<uint8_t> clears;
  std::map<uint16_t, int> revisionQueries;
  std::vector<uint32_t> words;
  std::vector<std::string> dump;

private:
  stationsim::StationFiles& files_;
  stationsim::Bytes last_;
};
