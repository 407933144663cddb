#pragma once
// The host's client of the fleet database service: one object around one
// corehelp CommonDatabaseService handle that turns a message into the class
// name and Base64 payload the service takes, and its reply back into a
// message. Beside it, the contents of the fleet-management messages the host
// uploads for a detected docking station.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corehelp/web_https_settings.h"
#include "hostcore/instrument_info.h"

namespace google::protobuf {
class Message;
}
namespace message::qelinstrument {
class InstrumentCommonInfo;
class InstrumentFleetManagementInfo;
}  // namespace message::qelinstrument

// Receives WM_FLEET_UPLOAD_PROGRESS as (wParam, lParam): (1,1) about to send,
// (1,2) a reply was handed to the parser, (result,3) the send is over,
// (0,1) the request could not be written, (0,2) the reply broke the parser.
using FleetProgressSink = std::function<void(uintptr_t wParam, uintptr_t lParam)>;

class CCommonDatabaseClient {
public:
  CCommonDatabaseClient();
  ~CCommonDatabaseClient();
  CCommonDatabaseClient(const CCommonDatabaseClient&) = delete;
  CCommonDatabaseClient& operator=(const CCommonDatabaseClient&) = delete;

  // The security copy used by the next SetUrl.
  void SetSecurity(const HttpsSettings& security) { security_ = security; }
  // A non-empty URL is kept (at most 1023 bytes) and given to the handle
  // with the security copy; an empty one changes nothing but hasUrl.
  void SetUrl(const char* url);
  void SetWindow(FleetProgressSink sink) { sink_ = std::move(sink); }

  // Sends the request; fills the reply when one is given. 1 when the send
  // succeeded, 0 when not. A reply text that is empty or does not parse
  // leaves the reply at its defaults; ReplyParsed() then says false.
  int UpdateData(const google::protobuf::Message& request, google::protobuf::Message* reply);
  bool ReplyParsed() const { return replyParsed_; }

  bool hasUrl() const { return hasUrl_; }
  const std::string& url() const { return url_; }
  const HttpsSettings& security() const { return security_; }

private:
  void Post(uintptr_t w, uintptr_t l) const;
  void* handle_ = nullptr;
  std::string url_;
  bool hasUrl_ = false;
  HttpsSettings security_{};
  FleetProgressSink sink_;
  bool replyParsed_ = false;
};

namespace hostcore {

// 1 when the URL, lower-cased, begins with "https", else 0.
uint8_t HttpsByteForUrl(std::string_view url);

// The login test of the fleet-service settings: CheckUserLogin with the user
// and password, sent to the URL with a copy of `security` whose HTTPS byte
// follows the URL. Accepted only when the send succeeded and the reply
// parsed with an error code present and 0. `securityUsed` (when given)
// receives the copy. The password is kept nowhere.
bool CheckFleetLogin(const std::string& url, const std::string& user, const std::string& password,
                     const HttpsSettings& security, HttpsSettings* securityUsed = nullptr,
                     FleetProgressSink sink = nullptr);

// The product id of a station record: the 4-byte id at 16; one non-zero byte
// of bytes 2 and 3 moved into byte 2, otherwise the id AND 0xFFFF7F0F.
uint32_t StationProductId(const uint8_t* record);
// Serial number, product id, product name, type 2 and firmware of a record.
void FillStationCommonInfo(message::qelinstrument::InstrumentCommonInfo& info, const uint8_t* record);

// The station device record of an element (the controller named by the slot
// map, or without controller records the cradle of slot 1), or null when the
// element has no present topology or the index or record is not usable.
const uint8_t* StationDeviceRecord(const DetectedInstrument& element);

// The fleet messages of a detected station in queue order: one per docked
// cradle in slot order, then the station's own message last. Empty when the
// element has no station device. Instruments placed in cradles get their
// placed mark (byte 118) in the element's topology. `now` is the update time
// in seconds since 1970 UTC.
std::vector<std::unique_ptr<message::qelinstrument::InstrumentFleetManagementInfo>> BuildStationFleetMessages(
    DetectedInstrument& element, int64_t now);

}  // namespace hostcore
