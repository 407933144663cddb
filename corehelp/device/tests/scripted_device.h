/*
 * Lets a test play the instrument's side of a link in memory. WriteBytes and SendDataToServer log
 * the outgoing bytes separately, run the script at once and append its chunks to one pending
 * queue, which ReadBytes and ReadDataFromServer both drain. A reply is therefore waiting before
 * the first read, and the script has to be set before the write it should answer. parseRequest and
 * replyFrame suit the inside of such a script: one unpacks what was sent, the other builds the
 * bytes to hand back.
 */
#pragma once
// A transport Device object whose far end is a script: every write is kept,
// and the script answers it with the chunks later reads hand back.
#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "linkhelp/com.h"
#include "linkhelp/device.h"
#include "nodrel/nodrel.h"

using Bytes = std::vector<uint8_t>;

class ScriptedDevice : public linkhelp::IDevice, public linkhelp::IServer {
public:
  // Gets what was written, returns the chunks to be read afterwards.
  std::function<std::vector<Bytes>(const Bytes&)> script;
  std::vector<Bytes> writes;
  std::vector<Bytes> serverWrites;
  int clears = 0;
  // Makes WriteBytes return E_FAIL before anything is logged or the script runs; SendDataToServer
  // ignores it.
  bool failWrites = false;
  // Changes the reported count only: the full data is still logged and given to the script.
  long shortWrite = -1;  // >= 0: every write reports this many bytes
  std::deque<Bytes> pending;
  // Filled by OpenDevice; OpenDevice2 succeeds without leaving an entry.
  std::vector<linkhelp::DevicePara> opens;

  linkhelp::HRESULT QueryInterface(linkhelp::REFIID riid, void** ppv) override {
    // The casts matter because the two bases sit at different addresses in the object. IUnknown is
    // answered through IDevice, so that a query for it gives the same pointer each time.
    if (riid == linkhelp::IID_IDevice || riid == linkhelp::IID_IUnknown) *ppv = static_cast<linkhelp::IDevice*>(this);
    else if (riid == linkhelp::IID_IServer) *ppv = static_cast<linkhelp::IServer*>(this);
    else { *ppv = nullptr; return linkhelp::E_NOINTERFACE; }
    AddRef();
    return linkhelp::S_OK;
  }
  uint32_t AddRef() override { return ++refs; }
  // The count starts at 1 for the owner, and reaching 0 deletes nothing.
  uint32_t Release() override { return --refs; }  // lives on the test's stack

  linkhelp::HRESULT EnumDevice(uint32_t, linkhelp::DevicePara*, long* n) override { *n = 0; return linkhelp::S_OK; }
  linkhelp::HRESULT OpenDevice(const linkhelp::DevicePara& p) override { opens.push_back(p); return linkhelp::S_OK; }
  linkhelp::HRESULT CloseDevice() override { return linkhelp::S_OK; }
  // Chunks not yet read are lost here, so a clear after a write also discards the scripted answer
  // to it.
  linkhelp::HRESULT ClearBuffer(uint8_t) override { ++clears; pending.clear(); return linkhelp::S_OK; }
  linkhelp::HRESULT ReadBytes(long max, uint8_t, uint8_t* data, long* got) override { return read(max, data, got); }
  linkhelp::HRESULT WriteBytes(long len, uint8_t, const uint8_t* data, long* put) override {
    if (failWrites) return linkhelp::E_FAIL;
    Bytes b(data, data + len);
    writes.push_back(b);
    *put = shortWrite >= 0 ? shortWrite : len;
    if (script)
      for (auto& chunk : script(b)) pending.push_back(chunk);
    return linkhelp::S_OK;
  }
  linkhelp::HRESULT OpenDevice2(const linkhelp::DevicePara2&) override { return linkhelp::S_OK; }

  linkhelp::HRESULT StartServer(const linkhelp::DevicePara2&) override { return linkhelp::S_OK; }
  linkhelp::HRESULT StopServer() override { return linkhelp::S_OK; }
  linkhelp::HRESULT GetTcpClientCount(uint32_t, uint32_t* n) override { *n = 0; return linkhelp::S_OK; }
  linkhelp::HRESULT EnumTcpClients(uint32_t, linkhelp::TCPCLIENT*, uint32_t, uint32_t* n) override {
    *n = 0;
    return linkhelp::S_OK;
  }
  linkhelp::HRESULT ReadDataFromServer(const std::u16string&, uint32_t, long max, uint8_t* data, long* got) override {
    return read(max, data, got);
  }
  linkhelp::HRESULT SendDataToServer(const std::u16string&, uint32_t, long len, const uint8_t* data, long* put) override {
    Bytes b(data, data + len);
    serverWrites.push_back(b);
    *put = len;
    if (script)
      for (auto& chunk : script(b)) pending.push_back(chunk);
    return linkhelp::S_OK;
  }
  linkhelp::HRESULT KickoutClient(const std::u16string&, uint32_t) override { return linkhelp::S_OK; }
  linkhelp::HRESULT IsTcpPortActive(uint32_t, long* a) override { *a = 0; return linkhelp::S_OK; }
  linkhelp::HRESULT ClearClient(const std::u16string&, uint32_t) override { return linkhelp::S_OK; }

  std::atomic<uint32_t> refs{1};

private:
  // Hands out bytes from at most one chunk per call, so the script's chunk borders control how a
  // reply is split. A chunk of 10 bytes read with max 4 arrives as 4, 4 and 2. An empty queue
  // gives success with 0 bytes, as does an empty chunk, which is used up by that one read.
  linkhelp::HRESULT read(long max, uint8_t* data, long* got) {
    *got = 0;
    if (pending.empty()) return linkhelp::S_OK;
    Bytes& b = pending.front();
    long n = std::min<long>(max, static_cast<long>(b.size()));
    std::copy(b.begin(), b.begin() + n, data);
    b.erase(b.begin(), b.begin() + n);
    if (b.empty()) pending.pop_front();
    *got = n;
    return linkhelp::S_OK;
  }
};

// Frames a reply as an instrument would.
inline Bytes replyFrame(uint16_t code, uint8_t flags, const Bytes& payload, int version = 21) {
  // Starts at the largest frame size because the length is known only after packing, then is cut
  // to it.
  Bytes out(NODREL_MAX_FRAME);
  int len = 0;
  SetDXBPacket2(out.data(), &len, version, 5, 1, code, flags, payload.data(), static_cast<int>(payload.size()));
  out.resize(static_cast<size_t>(len));
  return out;
}

struct Request {
  bool ok = false;
  int code = 0;
  uint8_t revision = 0;
  Bytes payload;
};
// Unpacks a written frame so a script can choose its answer by code, revision and payload.
inline Request parseRequest(const Bytes& b) {
  Request r;
  Bytes copy = b, payload(NODREL_MAX_FRAME);
  // The working copy is enlarged to a full frame, while count still carries the number of bytes
  // really written.
  copy.resize(NODREL_MAX_FRAME);
  int count = static_cast<int>(b.size()), plen = 0;
  r.ok = GetDXBPacket2(nullptr, nullptr, nullptr, nullptr, nullptr, &r.code, &r.revision, payload.data(), &plen,
                       copy.data(), &count, 0) != 0;
  // plen starts at 0, so the payload ends up empty if the unpacking stores no length.
  payload.resize(static_cast<size_t>(plen));
  r.payload = payload;
  return r;
}
