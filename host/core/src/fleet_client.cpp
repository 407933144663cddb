/*
 * Checks a login at the fleet service and turns a detected station into fleet messages.
 * CheckFleetLogin sends one request and accepts nothing but a parsed reply with error code 0.
 * BuildStationFleetMessages reads fixed-layout records from the station's topology, queues
 * messages for its cradles and then one for the station itself. On the way it marks docked
 * instruments in their records, and those marks decide who is listed as offline.
 */
#include "hostcore/fleet_client.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>

#include "corehelp/input_parameters.h"
#include "hostcore/station_topology.h"
#include "platform/text.h"
#include "schemas/common.pb.h"
#include "schemas/commondatabase.pb.h"
#include "schemas/qelinstrument.pb.h"
#include "schemas/velschemas.h"

namespace hostcore {

uint8_t HttpsByteForUrl(std::string_view url) {
  static constexpr std::string_view kScheme = "https";
  if (url.size() < kScheme.size()) return 0;
  for (size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(url[i])) != kScheme[i]) return 0;
  return 1;
}

bool CheckFleetLogin(const std::string& url, const std::string& user, const std::string& password,
                     const HttpsSettings& security, HttpsSettings* securityUsed, FleetProgressSink sink,
                     std::string* why) {
  // The caller's settings stay as they are; the HTTPS byte follows the URL in a copy. securityUsed
  // is filled before anything is sent, so it is valid after a refusal too.
  HttpsSettings copy = security;
  copy.HTTPS = HttpsByteForUrl(url);
  if (securityUsed) *securityUsed = copy;
  CCommonDatabaseClient client;
  client.SetSecurity(copy);
  client.SetServiceUrl(url.c_str());
  client.SetWindow(std::move(sink));
  message::commondatabase::CheckUserLogin request;
  request.set_user_account(user);
  request.set_password(password);
  message::common::CommonResponse reply;
  int sent = client.UpdateData(request, &reply);
  if (why) *why = client.LastErrorText();
  // The request holds its own copy of the password, which is overwritten once the exchange is
  // done.
  std::string* kept = request.mutable_password();
  if (!kept->empty()) OPENSSL_cleanse(kept->data(), kept->size());
  // A reply that is missing, broken or without its error code is a refusal:
  // the error code's default of 0 must not read as success.
  return sent == 1 && client.ReplyParsed() && reply.has_error_code() && reply.error_code() == 0;
}

namespace {

// Texts lie at fixed places in a record: serial at 0, model at 20, product name at 36. strnlen
// stops at the field's end because a full field has no terminator.
std::string RecordText(const uint8_t* record, size_t offset, size_t size) {
  const char* p = reinterpret_cast<const char*>(record + offset);
  return velmora::toAnsi(std::string_view(p, strnlen(p, size)));
}
std::string SerialOf(const uint8_t* r) { return RecordText(r, 0, 16); }
std::string ModelOf(const uint8_t* r) { return RecordText(r, 20, 16); }
std::string ProductOf(const uint8_t* r) { return RecordText(r, 36, 32); }

// Topology indexes count from 1, and 0 means none: with 3 records, index 3 gives record(2) and
// index 4 gives null.
const uint8_t* RecordAt(const std::optional<StationPart>& part, uint32_t index) {
  if (!part || index < 1 || index > part->count()) return nullptr;
  return part->record(index - 1);
}
const uint8_t* ValidRecordAt(const std::optional<StationPart>& part, uint32_t index) {
  const uint8_t* r = RecordAt(part, index);
  return r && IsValidStationRecord(r) ? r : nullptr;
}

void FillTopology(message::qelinstrument::DockStation& d, const std::string& location, int64_t now) {
  d.set_device_location(location);
  d.set_gmt_last_update_date(now);
}

}  // namespace

uint32_t StationProductId(const uint8_t* record) {
  uint32_t id = record[16] | (record[17] << 8) | (record[18] << 16) | (static_cast<uint32_t>(record[19]) << 24);
  uint8_t b2 = record[18], b3 = record[19];
  // When exactly one of the two upper bytes is set, it alone forms the id: b2 = 0, b3 = 5 gives
  // 0x00050000, and the low bytes are dropped.
  if ((b2 != 0) != (b3 != 0)) return static_cast<uint32_t>(b2 ? b2 : b3) << 16;
  // Clears bits 4 to 7 and bit 15: 0x02019234 becomes 0x02011204.
  return id & 0xFFFF7F0Fu;
}

void FillStationCommonInfo(message::qelinstrument::InstrumentCommonInfo& info, const uint8_t* record) {
  info.set_serial_number(SerialOf(record));
  info.set_product_id(StationProductId(record));
  info.set_product_name(ProductOf(record));
  info.set_product_type(2);
  auto* fw = info.mutable_firmware_version();
  fw->set_u8_major(record[68]);
  fw->set_u8_minor(record[69]);
  fw->set_u8_patch(record[70]);
}

// With controller records the controller describes the station, otherwise the cradle of slot 1
// does. Null makes the message builder return an empty queue.
const uint8_t* StationDeviceRecord(const DetectedInstrument& element) {
  const StationTopology& t = element.topology;
  if (!t.present()) return nullptr;
  if (t.hasControllerRecords()) return ValidRecordAt(t.controllers, t.controllerIndex());
  return ValidRecordAt(t.cradles, t.cradleIndex(1));
}

// element is not const because the walk writes marks into its instrument records, and these remain
// after the call.
std::vector<std::unique_ptr<message::qelinstrument::InstrumentFleetManagementInfo>> BuildStationFleetMessages(
    DetectedInstrument& element, int64_t now) {
  using message::qelinstrument::InstrumentFleetManagementInfo;
  std::vector<std::unique_ptr<InstrumentFleetManagementInfo>> queue;
  const uint8_t* device = StationDeviceRecord(element);
  if (!device) return queue;
  StationTopology& t = element.topology;
  const bool withControllers = t.hasControllerRecords();

  char16_t where[256] = {};
  InputParameters_ToString(&element.info.link, where, 256);
  const std::string location = velmora::utf16ToUtf8(where);

  auto station = std::make_unique<InstrumentFleetManagementInfo>();
  FillStationCommonInfo(*station->mutable_common_info(), device);
  station->set_model_name(ModelOf(device));
  station->set_instrument_category(withControllers ? 1 : 2);
  auto* dock = station->mutable_dock_station_topology();
  FillTopology(*dock, location, now);

  if (withControllers) {
    // The slot count comes from the station's own header and is held to 10 at most.
    int slots = std::min<int>(t.system->header[36], 10);
    for (int slot = 1; slot <= slots; ++slot) {
      const uint8_t* cradle = ValidRecordAt(t.cradles, t.cradleIndex(slot));
      // A slot without a valid cradle is passed over, and no instrument is marked for it.
      if (!cradle) continue;
      auto* online = dock->add_child_cradle_online();
      FillStationCommonInfo(*online->mutable_cradle_common_info(), cradle);

      auto message = std::make_unique<InstrumentFleetManagementInfo>();
      *message->mutable_common_info() = online->cradle_common_info();
      message->set_model_name(ModelOf(cradle));
      message->set_instrument_category(2);
      auto* cradleDock = message->mutable_dock_station_topology();
      FillTopology(*cradleDock, location, now);

      uint32_t i = t.instrumentIndex(slot);
      // An index outside the records means no docked instrument; the cradle's message then goes
      // out with an empty list.
      if (i >= 1 && i <= t.instruments->count()) {
        uint8_t* instrument = t.instruments->record(i - 1);
        // A docked instrument we cannot read leaves the cradle listed in the
        // station message but sends nothing for the cradle itself.
        if (!IsValidStationRecord(instrument)) continue;
        FillStationCommonInfo(*online->add_child_instrument_online(), instrument);
        // Marks the instrument as docked, so the loop over the remaining records does not list it
        // as offline too.
        instrument[118] = 1;
      }
      *cradleDock->mutable_child_instrument_online() = online->child_instrument_online();
      queue.push_back(std::move(message));
    }
    // Has to follow the slot loop, which sets the marks: with 3 valid instruments of which one is
    // docked and marked, two are listed here.
    for (size_t k = 0; k < t.instruments->count(); ++k) {
      const uint8_t* r = t.instruments->record(k);
      if (IsValidStationRecord(r) && r[118] != 1) FillStationCommonInfo(*dock->add_child_instrument_offline(), r);
    }
  } else {
    // Without controller records no slots are consulted, and the valid instruments all count as
    // online.
    for (size_t k = 0; k < t.instruments->count(); ++k) {
      const uint8_t* r = t.instruments->record(k);
      if (IsValidStationRecord(r)) FillStationCommonInfo(*dock->add_child_instrument_online(), r);
    }
  }
  // The station's own message goes last, behind those of its cradles.
  queue.push_back(std::move(station));
  return queue;
}

}  // namespace hostcore
