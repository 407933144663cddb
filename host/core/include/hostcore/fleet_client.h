#pragma once
// What the host sends to the fleet database service through the kit's
// client: the login test of the fleet settings and the contents of the
// fleet-management messages the host uploads for a detected docking station.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "corehelp/web_https_settings.h"
#include "hostcore/instrument_info.h"
#include "modkit/fleet_client.h"

namespace message::qelinstrument {
class InstrumentCommonInfo;
class InstrumentFleetManagementInfo;
}  // namespace message::qelinstrument

namespace hostcore {

// 1 when the URL, lower-cased, begins with "https", else 0.
uint8_t HttpsByteForUrl(std::string_view url);

// The login test of the fleet-service settings: CheckUserLogin with the user
// and password, sent to the URL with a copy of `security` whose HTTPS byte
// follows the URL. Accepted only when the send succeeded and the reply
// parsed with an error code present and 0. `securityUsed` (when given)
// receives the copy. The password is kept nowhere. `why` (when given)
// receives why the send itself failed (deadline, size cap, TLS or the CA
// file, connection); it stays empty when the service answered.
bool CheckFleetLogin(const std::string& url, const std::string& user, const std::string& password,
                     const HttpsSettings& security, HttpsSettings* securityUsed = nullptr,
                     FleetProgressSink sink = nullptr, std::string* why = nullptr);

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
