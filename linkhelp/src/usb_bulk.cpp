/*
 * Reads and writes packets on the bulk endpoints of a USB device reached through an IUsbBackend.
 * Open() sorts the endpoints into inPipes_ and outPipes_, and the pipe numbers the other methods
 * take are indexes into these lists, not endpoint addresses. PacketRead() and Drain() read through
 * ReadPipe(), which keeps surplus bytes in the pipe's staged buffer for the next read; Write()
 * cuts its data into pieces for WritePipe(). A set exit event makes reads fail with
 * kErrGeneralFailure, while writes do not look at it.
 */
#include "linkhelp/usb_bulk.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/manual_reset_event.h"
#include "text.h"

#ifdef LINKHELP_HAVE_NODREL
#include <climits>

#include "nodrel/nodrel.h"
#endif

namespace linkhelp {

namespace {
// The first read of a pass may wait this long for a device to answer; the follow-up reads only
// collect the rest of a packet already under way.
constexpr uint32_t kPacketReadTimeoutMs = 1000;
constexpr uint32_t kFollowUpTimeoutMs = 10;
constexpr uint16_t kDrainChunk = 1024;
constexpr uint32_t kDrainTimeoutMs = 10;
// A device that never stops sending must not hold a drain for ever.
constexpr auto kDrainLimit = std::chrono::seconds(5);
// Longest piece handed to one transfer: the 16-bit length of a pipe write,
// cut to whole bulk packets.
constexpr uint32_t kWriteChunk = 0xFFFF / CUsbBulk::kBulkPacketSize * CUsbBulk::kBulkPacketSize;
}  // namespace

CUsbBulk::PacketTest CUsbBulk::DefaultPacketTest() {
#ifdef LINKHELP_HAVE_NODREL
  return [](const uint8_t* bytes, size_t count) {
    // The parser takes its count as an int, so a larger one is refused before the cast.
    if (count > static_cast<size_t>(INT_MAX)) return false;
    int n = static_cast<int>(count);
    return GetDXBPacket(bytes, &n, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr) != 0;
  };
#else
  // With an empty test, complete() accepts whatever a read returned.
  return {};
#endif
}

CUsbBulk::CUsbBulk(std::u16string devicePath, std::shared_ptr<IUsbBackend> backend, PacketTest packetTest)
    : path_(std::move(devicePath)), backend_(std::move(backend)), packetTest_(std::move(packetTest)) {}

CUsbBulk::~CUsbBulk() { Close(); }

void CUsbBulk::EnumUsbDevices(IUsbBackend& backend, std::vector<UsbDeviceEntry>& list) {
  for (auto& e : backend.Enumerate(kUsbVendorId, kUsbProductId)) list.push_back(std::move(e));
}

uint32_t CUsbBulk::Open(int tries, uint32_t waitMs) {
  if (open_) return 0;
  inPipes_.clear();
  outPipes_.clear();
  if (!backend_) return kErrInvalidHandle;
  const std::string path = toUtf8(path_);
  // This is the answer when tries is zero or less and the loop never runs.
  uint32_t lastError = ENODEV;
  std::unique_ptr<IUsbDeviceHandle> handle;
  for (int i = 0; i < tries; ++i) {
    int rc = backend_->Open(path, handle);
    if (rc == 0 && handle) break;
    handle.reset();
    // The wait follows the last failed try too: three tries with a waitMs of 100 take at least 300
    // ms to fail.
    backend_->Sleep(std::chrono::milliseconds(waitMs));
    lastError = rc ? static_cast<uint32_t>(rc) : static_cast<uint32_t>(ENODEV);
  }
  if (!handle) return lastError;
  std::vector<UsbEndpoint> endpoints;
  // On failure the local handle is destroyed on return and open_ stays false, so Open() can be
  // called again.
  if (int rc = handle->Initialize(endpoints); rc != 0) return static_cast<uint32_t>(rc);
  for (auto& ep : endpoints) {
    if ((ep.attributes & 0x03) != 2) continue;  // bulk only
    // A size of zero must not get through, since ReadPipe() divides by it.
    uint16_t mps = ep.maxPacketSize ? ep.maxPacketSize : kBulkPacketSize;
    (ep.address & 0x80 ? inPipes_ : outPipes_).push_back(Pipe{ep.address, mps, {}});
  }
  handle_ = std::move(handle);
  open_ = true;
  return 0;
}

void CUsbBulk::Close() {
  open_ = false;
  handle_.reset();
  for (auto& p : inPipes_) p.staged.clear();
}

bool CUsbBulk::exitSignalled() const { return exit_ && exit_->isSet(); }

uint16_t CUsbBulk::ReadPipe(uint8_t pipe, uint8_t* buffer, uint16_t length, uint32_t timeoutMs, uint32_t* error) {
  uint32_t dummy;
  uint32_t& err = error ? *error : dummy;
  err = 0;
  if (!open_ || !handle_ || pipe >= inPipes_.size() || !buffer) {
    err = kErrInvalidHandle;
    return 0;
  }
  if (exitSignalled()) {
    err = kErrGeneralFailure;
    return 0;
  }
  if (length == 0) return 0;
  Pipe& p = inPipes_[pipe];
  // Staged bytes are handed out first and without a transfer, so a read may return fewer than
  // length although the device has more to send.
  if (!p.staged.empty()) {
    size_t n = std::min<size_t>(length, p.staged.size());
    std::memcpy(buffer, p.staged.data(), n);
    p.staged.erase(p.staged.begin(), p.staged.begin() + static_cast<std::ptrdiff_t>(n));
    return static_cast<uint16_t>(n);
  }
  // A transfer must ask for whole packets, or a device that sends more than
  // the caller wants overflows it; what is left over waits for the next read.
  size_t request = (static_cast<size_t>(length) + p.maxPacket - 1) / p.maxPacket * p.maxPacket;
  int got = 0;
  int rc;
  if (request == length) {
    rc = handle_->BulkTransfer(p.address, buffer, length, &got, timeoutMs);
    got = std::clamp(got, 0, static_cast<int>(length));
  } else {
    std::vector<uint8_t> stage(request);
    rc = handle_->BulkTransfer(p.address, stage.data(), static_cast<int>(request), &got, timeoutMs);
    got = std::clamp(got, 0, static_cast<int>(request));
    size_t n = std::min<size_t>(static_cast<size_t>(got), length);
    std::memcpy(buffer, stage.data(), n);
    // If all 128 bytes of that example arrive, 100 go to the caller and 28 are staged.
    p.staged.assign(stage.begin() + static_cast<std::ptrdiff_t>(n), stage.begin() + got);
    got = static_cast<int>(n);
  }
  // An error can come together with bytes, for instance when a transfer times out halfway, so
  // callers have to look at the count as well.
  if (rc != 0) err = static_cast<uint32_t>(rc);
  return static_cast<uint16_t>(got);
}

uint16_t CUsbBulk::WritePipe(uint8_t pipe, const uint8_t* bytes, uint16_t length, uint32_t timeoutMs,
                             uint32_t* error) {
  uint32_t dummy;
  uint32_t& err = error ? *error : dummy;
  err = 0;
  // A null pointer is accepted with length 0, which sends an empty packet.
  if (!open_ || !handle_ || pipe >= outPipes_.size() || (!bytes && length)) {
    err = kErrInvalidHandle;
    return 0;
  }
  int done = 0;
  // The transfer does not write through the pointer; libusb only wants a
  // mutable one.
  int rc = handle_->BulkTransfer(outPipes_[pipe].address, const_cast<uint8_t*>(bytes), length, &done, timeoutMs);
  done = std::clamp(done, 0, static_cast<int>(length));
  // Only a short transfer counts as an error; if the backend gave no reason for it, EIO is
  // reported.
  if (done < length) err = rc ? static_cast<uint32_t>(rc) : static_cast<uint32_t>(EIO);
  return static_cast<uint16_t>(done);
}

uint32_t CUsbBulk::Write(uint8_t pipe, const uint8_t* bytes, uint32_t length, uint32_t timeoutMs, uint32_t* error) {
  uint32_t dummy;
  uint32_t& err = error ? *error : dummy;
  err = 0;
  if (length == 0) return 0;
  uint32_t done = 0;
  while (done < length) {
    uint16_t piece = static_cast<uint16_t>(std::min(length - done, kWriteChunk));
    uint16_t n = WritePipe(pipe, bytes + done, piece, timeoutMs, &err);
    done += n;
    if (err != 0 || n < piece) return done;
  }
  // A receiver takes a short packet as the end of a transfer. Data that fills its last packet
  // exactly has none, so an empty packet follows. Its error is kept apart, because the data itself
  // has already gone out.
  if (length % kBulkPacketSize == 0) {
    uint32_t zlpError = 0;
    WritePipe(pipe, bytes, 0, timeoutMs, &zlpError);
  }
  return done;
}

bool CUsbBulk::complete(const uint8_t* bytes, size_t count) const {
  // A raw probe reply is "{", a byte of 0x80 or above, ..., "}".
  if (count >= 2 && bytes[0] == '{' && bytes[1] >= 0x80 && bytes[count - 1] == '}') return true;
  if (!packetTest_) return true;
  return packetTest_(bytes, count);
}

// Returns 1 as soon as complete() accepts the bytes, but also when a pass ends with bytes that
// never passed the test, so 1 does not prove a whole packet. The error is that of the last read
// and may be a timeout even then.
int CUsbBulk::PacketRead(uint8_t pipe, uint8_t* buffer, uint32_t room, uint32_t* count, uint32_t* error,
                         int passes) {
  uint32_t dummyCount, dummyError;
  uint32_t& got = count ? *count : dummyCount;
  uint32_t& err = error ? *error : dummyError;
  got = 0;
  err = 0;
  if (pipe >= inPipes_.size() || !buffer) {
    err = kErrInvalidHandle;
    return 0;
  }
  // ReadPipe() takes a 16-bit length, so a larger room would be cut off by the casts below.
  room = std::min<uint32_t>(room, 0xFFFF);
  for (int pass = 0; pass < passes; ++pass) {
    if (exitSignalled()) {
      err = kErrGeneralFailure;
      return 0;
    }
    got = ReadPipe(pipe, buffer, static_cast<uint16_t>(room), kPacketReadTimeoutMs, &err);
    if (complete(buffer, got)) return 1;
    int emptyReads = 0;
    while (got > 0 && got < room) {
      uint16_t n = ReadPipe(pipe, buffer + got, static_cast<uint16_t>(room - got), kFollowUpTimeoutMs, &err);
      got += n;
      if (complete(buffer, got)) return 1;
      emptyReads = n == 0 ? emptyReads + 1 : 0;
      // Empty reads must come in a row to end the pass: with passes at 3, two of them do. With
      // passes at 1, a single follow-up read ends it, even one that brought bytes.
      if (emptyReads + 1 >= passes) break;
    }
    if (got > 0) return 1;
  }
  return 0;
}

void CUsbBulk::Drain(uint8_t pipe) {
  if (pipe < inPipes_.size()) inPipes_[pipe].staged.clear();
  uint8_t scratch[kDrainChunk];
  const auto start = std::chrono::steady_clock::now();
  int quiet = 0;
  while (quiet < 2 && std::chrono::steady_clock::now() - start < kDrainLimit) {
    uint32_t err = 0;
    uint16_t n = ReadPipe(pipe, scratch, kDrainChunk, kDrainTimeoutMs, &err);
    // These errors would come back at once on each further read. Others, such as a timeout, just
    // count as a quiet read if no bytes came.
    if (err == kErrInvalidHandle || err == kErrGeneralFailure) break;
    quiet = n == 0 ? quiet + 1 : 0;
  }
}

}  // namespace linkhelp
