// A record's size and chunk replies (0x2088, 0x2089) as any instrument might
// send them, over a scripted link: the download ends with a result code,
// never allocates more than the cap and never loops without input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "calreport/download.h"

namespace {

// Each reply is a length byte and that many bytes of the input; an input
// that runs out is an instrument that stopped answering.
class InputLink : public calreport::CalLink, public station::StationLink {
public:
  InputLink(const uint8_t* d, size_t n) : data_(d), size_(n) {}
  int Command(uint16_t, std::span<const uint8_t>, int, std::vector<uint8_t>& reply) override {
    reply.clear();
    if (++commands_ > 100000) std::abort();
    if (pos_ >= size_) return LINK_ERR_NO_ANSWER;
    size_t n = data_[pos_++];
    if (n == 255 && pos_ + 2 <= size_) {  // a long reply
      n = static_cast<size_t>(data_[pos_] << 8 | data_[pos_ + 1]);
      pos_ += 2;
    }
    n = std::min(n, size_ - pos_);
    reply.assign(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return 0;
  }
  station::StationLink& Station() override { return *this; }
  int Open(bool) override { return 0; }
  void Close() override {}
  int CompareSerial(const char*) override { return 0; }
  int GetRunningMode(uint32_t& mode) override {
    mode = 1;
    return 0;
  }
  int EnterRunningMode(uint8_t) override { return 0; }
  void SetManualTotalTimeout(uint32_t) override {}
  bool Stopped() override { return false; }
  std::stop_token StopToken() override { return {}; }
  bool Wait(std::chrono::milliseconds) override { return false; }
  int DetectInstrument(DxbHeader&, uint8_t) override { return 0; }
  void ClearBuffer(uint8_t) override {}
  uint8_t GetCommandRevision(uint16_t) override { return 1; }
  bool SendAndRecv3(DxbHeader, uint32_t, const void*, int, uint32_t*, const uint8_t**, int*, int) override {
    return false;
  }
  void DumpText(std::string_view) override {}

private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int commands_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  calreport::CModuleData kept, download;
  calreport::EventAll listed;
  listed.source[calreport::source::kSource] = calreport::kSourceInstrument;
  const uint8_t date[6] = {24, 3, 1, 9, 30, 0};
  listed.SetRecordDate(date);
  kept.records.push_back(listed);
  calreport::CalibrationState state;
  state.kept = &kept;
  state.download = &download;
  InputLink link(data, size);
  calreport::DownloadRequest request;
  request.mode = calreport::DownloadMode::One;
  const int rc = calreport::RunCalibrationDownload(request, state, link, [](const velmora::Progress&) {});
  if (rc == 0 && kept.records[0].detailsPresent != 1) std::abort();
  if (rc != 0 && !kept.records[0].IsSameRecord(listed)) std::abort();
  return 0;
}
