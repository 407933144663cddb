// UDP discovery of docking stations and the availability test of one.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "channel.h"

using namespace std::chrono_literals;

namespace corehelp {
namespace {

// Owns one IPv4 datagram socket and closes it at the end of its scope. Copying is deleted because
// two owners would close the same descriptor. Ask ok() before using the other methods, as they use
// fd_ unchecked.
class UdpSocket {
public:
  UdpSocket() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd_ >= 0) {
      int on = 1;
      ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    }
  }
  ~UdpSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  UdpSocket(const UdpSocket&) = delete;
  UdpSocket& operator=(const UdpSocket&) = delete;
  bool ok() const { return fd_ >= 0; }

  bool sendText(const std::string& address, uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // Port 0 is refused, and so is anything but a dotted IPv4 address, since inet_pton resolves no
    // host names.
    if (port == 0 || ::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return false;
    const size_t len = sizeof Linkhelp_DiscoveryText - 1;
    return ::sendto(fd_, Linkhelp_DiscoveryText, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(len);
  }
  bool ready(long microseconds) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(fd_, &set);
    // tv_usec has to stay below one million, hence the split: 2000500 becomes 2 s and 500
    // microseconds.
    timeval tv{microseconds / 1000000, microseconds % 1000000};
    // A timeout and a select error both count as not ready.
    return ::select(fd_ + 1, &set, nullptr, nullptr, &tv) > 0;
  }
  // Bytes received, 0 for an empty or failed read.
  size_t receive(std::vector<uint8_t>& buf, std::string& sender) {
    sockaddr_in from{};
    socklen_t fromLen = sizeof from;
    ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
    if (n <= 0) return 0;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    sender = text;
    return static_cast<size_t>(n);
  }

private:
  int fd_ = -1;
};

std::vector<std::string> localAddresses() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface without an address has a null ifa_addr, so that test must come first.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
    out.emplace_back(text);
  }
  ::freeifaddrs(list);
  return out;
}

// Characters outside ASCII become '?', which sendText then refuses as an address instead of
// sending to a wrong one.
std::string narrow(std::u16string_view s) {
  std::string out;
  for (char16_t ch : s) out += ch < 0x80 ? static_cast<char>(ch) : '?';
  return out;
}

}  // namespace

// Decodes as much as the length covers and leaves the later fields as the caller had them. The
// port needs 12 bytes and is big-endian: 0x1F 0x90 gives 8080. Flags and reported address need 32
// bytes.
void fillStationInfo(StationInfo& s, const char* senderIp, const uint8_t* reply, size_t length) {
  std::snprintf(s.ip, sizeof s.ip, "%s", senderIp);
  size_t n = length < 10 ? length : 10;
  std::memset(s.text, 0, sizeof s.text);
  for (size_t i = 0; i < n && reply[i]; ++i) s.text[i] = static_cast<char>(reply[i]);
  if (length > 11) s.port = static_cast<uint16_t>(reply[10] << 8 | reply[11]);
  if (length > 31) {
    s.flags = static_cast<uint16_t>(reply[12] << 8 | reply[13]);
    std::snprintf(s.reportedIp, sizeof s.reportedIp, "%d.%d.%d.%d", reply[17], reply[16], reply[15], reply[14]);
  }
}

// Sends one datagram, lets answers gather in the socket for up to a second, then drains them. A
// stop or cancel shortens the wait, but answers that are already in are still collected.
void discoverStations(LinkhelpChannel& c, const velmora::ManualResetEvent* cancel) {
  UdpSocket sock;
  if (!sock.ok()) return;
  if (!sock.sendText(c.discoveryAddress, c.discoveryPort)) return;
  const velmora::ManualResetEvent* own = c.stopEvent ? c.stopEvent : c.ownEvent.get();
  if (cancel) {
    std::vector<const velmora::ManualResetEvent*> events{cancel};
    if (own) events.push_back(own);
    velmora::ManualResetEvent::waitAny(events, 1000ms);
  } else {
    pause(c, 1000ms);
  }
  // Cleared after the send has worked, so a failed start keeps the earlier list.
  c.stations.clear();
  std::vector<uint8_t> buf(2048);
  while (sock.ready(100)) {
    std::string sender;
    size_t n = sock.receive(buf, sender);
    if (n == 0) continue;
    bool known = false;
    // One entry per sender address: the first answer wins and repeats are dropped.
    for (const StationInfo& s : c.stations) known = known || strcasecmp(s.ip, sender.c_str()) == 0;
    if (known) continue;
    StationInfo s{};
    fillStationInfo(s, sender.c_str(), buf.data(), n);
    c.stations.push_back(s);
  }
}

}  // namespace corehelp

extern "C" int Linkhelp_IsDeviceAvailable(LinkhelpHandle h, StationInfo* station) {
  if (!h) return 0;
  LinkhelpChannel& c = *h;
  // Other transports are reported as available without a probe, and station stays untouched.
  if (c.header.transport != DXB_TRANSPORT_STATION) return 1;
  corehelp::UdpSocket sock;
  if (!sock.ok()) return 0;
  if (!sock.sendText(corehelp::narrow(corehelp::dxbIpAddress(c.header)), c.discoveryPort)) return 0;
  if (!sock.ready(2000500)) return 0;
  std::vector<uint8_t> buf(2048);
  std::string sender;
  size_t n = sock.receive(buf, sender);
  if (station && n > 0) {
    corehelp::fillStationInfo(*station, sender.c_str(), buf.data(), n);
    // The same 32-byte limit as in fillStationInfo, because a shorter reply leaves reportedIp
    // unset. Bit 0 of the flags is cleared when the station reports one of this machine's own
    // addresses.
    if (n > 31) {
      for (const std::string& a : corehelp::localAddresses())
        if (a == station->reportedIp) station->flags &= static_cast<uint16_t>(~1u);
    }
  }
  return 1;
}
