// Our encoder and parser against encodings worked out by hand (golden.txt,
// also decoded by protoc in a separate test), plus the reading rules the
// fleet peers rely on: defaults when absent, required fields, unknown fields.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "schemas/action.pb.h"
#include "schemas/common.pb.h"
#include "schemas/commondatabase.pb.h"
#include "schemas/iniconfig.pb.h"
#include "schemas/personalsafetyecosystem.pb.h"
#include "schemas/qelinstrument.pb.h"
#include "schemas/realtime.pb.h"
#include "schemas/ruleengine.pb.h"
#include "schemas/velschemas.h"

namespace {

using google::protobuf::util::MessageDifferencer;

// Runs messages through velschemas::serializePartial and velschemas::parse and compares the
// results with bytes loaded from a text file. The cases are read once, on the first call to
// golden, and kept for the rest of the process; a missing case is recorded as a failure at the
// point of use. Bytes are compared as hex text so that a failure prints something readable. The
// tests cover encoding in both directions, defaults, unknown data, merging, required fields,
// repeated entries and refused input, and each builds its own messages, so none relies on another
// having run.
struct GoldenCase {
  std::string type;
  std::string bytes;
};

// Expects byte pairs separated by white space, as in "08 00"; two pairs run together would be read
// as one number and give one byte. Empty text gives an empty string, and text that is not hex
// makes std::stoi throw.
std::string fromHex(const std::string& hex) {
  std::string out;
  std::istringstream in(hex);
  std::string pair;
  while (in >> pair) out.push_back(static_cast<char>(std::stoi(pair, nullptr, 16)));
  return out;
}

// Reads line by line and stores a case only when its "end" line is reached. A file that cannot be
// opened gives an empty map, which then shows up as missing cases in golden.
std::map<std::string, GoldenCase> loadGolden() {
  // Without the variable the path is relative to the working directory, so the tests then have to
  // be started from the source root.
  const char* src = std::getenv("VELMORA_SOURCE_DIR");
  std::ifstream file(std::string(src ? src : ".") + "/schemas/tests/golden.txt");
  std::map<std::string, GoldenCase> cases;
  std::string line, name, hex;
  GoldenCase cur;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#' || line.rfind("text|", 0) == 0) continue;
    std::istringstream in(line);
    std::string key;
    in >> key;
    std::string rest;
    // The rest still begins with the space after the key. It does no harm to hex, but names and
    // types have to be trimmed. A "case" or "type" line must have something after its key, or the
    // trimming below throws.
    std::getline(in, rest);
    if (key == "case") {
      name = rest.substr(rest.find_first_not_of(' '));
      // Clears the previous case, so a case without a "type" or "hex" line does not inherit the
      // one before it.
      cur = {};
      hex.clear();
    } else if (key == "type") {
      cur.type = rest.substr(rest.find_first_not_of(' '));
    } else if (key == "hex") {
      // Appends, so long encodings can be spread over several hex lines. The added space keeps the
      // last pair of one line apart from the first pair of the next.
      hex += rest + " ";
    } else if (key == "end") {
      cur.bytes = fromHex(hex);
      // A second case of the same name replaces the first.
      cases[name] = cur;
    }
  }
  return cases;
}

// The returned reference stays valid until the process ends, because both the map and the empty
// fallback are static.
const GoldenCase& golden(const std::string& name) {
  static const auto cases = loadGolden();
  auto it = cases.find(name);
  if (it == cases.end()) {
    // Not fatal, since a function that returns a value cannot use the fatal assertions. The caller
    // goes on with an empty case and will usually fail again on its bytes.
    ADD_FAILURE() << "golden case missing: " << name;
    static const GoldenCase none;
    return none;
  }
  return it->second;
}

// Each byte, the last one too, is followed by a space, so expected literals need the trailing
// space as well.
std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The loop variable has to be unsigned: as a signed char, 0xff would be -1 and shifting it would
  // give a negative index into digits.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
  }
  return out;
}

// Cases our builders must encode to exactly the golden bytes.
TEST(SchemaGolden, BuiltMessagesEncodeAsWorkedOutByHand) {
  struct Built {
    const char* name;
    std::function<std::unique_ptr<google::protobuf::Message>()> build;
  };
  const Built built[] = {
      {"common_response_zero",
       [] {
         auto m = std::make_unique<message::common::CommonResponse>();
         // Setting a proto2 field to zero still makes it present, so it is written: 08 for field 1
         // as a varint, then 00.
         m->set_error_code(0);
         return m;
       }},
      {"common_response_minus_one",
       [] {
         auto m = std::make_unique<message::common::CommonResponse>();
         // A negative int32 is sign-extended to 64 bits before it is written, so -1 takes ten
         // bytes after the tag: nine times ff, then 01.
         m->set_error_code(-1);
         return m;
       }},
      {"iniconfig_one_section",
       [] {
         auto m = std::make_unique<message::iniconfig::IniConfig>();
         // Section is field 100, above the 15 that fit a one-byte tag: 100 * 8 + 2 is 802, written
         // as a2 06.
         auto* s = m->add_section();
         s->set_section_name("main");
         auto* item = s->add_section_item();
         item->set_item_key("a");
         item->set_item_value("1");
         return m;
       }},
      {"iniconfig_section_without_items",
       [] {
         auto m = std::make_unique<message::iniconfig::IniConfig>();
         m->add_section()->set_section_name("x");
         return m;
       }},
      {"empty_message", [] { return std::make_unique<message::commondatabase::GetSupportedInstrumentList>(); }},
      {"tendwell_constant_default", [] { return std::make_unique<message::common::TendwellConstant>(); }},
      {"fleet_info_by_serial",
       [] {
         auto m = std::make_unique<message::commondatabase::GetInstrumentFleetManagementInfo>();
         m->set_instrument_sn("A1");
         return m;
       }},
      {"uint32_high_bit",
       [] {
         auto m = std::make_unique<message::common::VarriantType>();
         m->set_type(message::common::DT_UINT32);
         // With the top bit set the value must still be treated as unsigned: five bytes, 80 80 80
         // 80 08, where a sign-extended int32 would take ten.
         m->set_uintvalue(0x80000000u);
         return m;
       }},
      {"product_id_above_int32",
       [] {
         auto m = std::make_unique<message::personalsafetyecosystem::PSEProductID>();
         // Above 2147483647, so the field keeps this value only as an unsigned type; the varint is
         // five bytes long.
         m->set_id_morvash1(4261675008u);
         return m;
       }},
      {"bytes_with_zero_and_ff",
       [] {
         auto m = std::make_unique<message::commondatabase::UserProfile>();
         // The explicit length matters: built from the literal alone, the string would stop at the
         // zero byte and be empty.
         m->set_picture(std::string("\0\xff", 2));
         return m;
       }},
  };
  for (const auto& b : built) {
    SCOPED_TRACE(b.name);
    const GoldenCase& g = golden(b.name);
    auto m = b.build();
    EXPECT_EQ(m->GetTypeName(), g.type);
    // Compares exact bytes, so the order of fields and the choice between writing and omitting a
    // value are checked too, not only the meaning.
    EXPECT_EQ(hex(velschemas::serializePartial(*m)), hex(g.bytes));
    // And back: the golden bytes parse into an equal message.
    std::unique_ptr<google::protobuf::Message> back(m->New());
    std::string error;
    ASSERT_TRUE(velschemas::parse(*back, g.bytes, &error)) << error;
    // Equals treats a field set to its default as different from an unset one, so presence has to
    // survive the round trip as well as the values.
    EXPECT_TRUE(MessageDifferencer::Equals(*m, *back));
  }
}

TEST(SchemaGolden, DefaultsAreReadWhenAbsentAndNeverWritten) {
  message::common::TendwellConstant constant;
  EXPECT_EQ(constant.gmt_max_up_to_date(), 4070995199);
  EXPECT_FALSE(constant.has_gmt_max_up_to_date());

  message::commondatabase::GetInstrumentFleetManagementInfo request;
  ASSERT_TRUE(velschemas::parse(request, golden("fleet_info_by_serial").bytes));
  // The pair of checks shows the two sides of a default: the field was not in the bytes, yet its
  // getter returns 2.
  EXPECT_FALSE(request.has_product_type());
  EXPECT_EQ(request.product_type(), 2u);

  message::personalsafetyecosystem::PSESystemSettings pse;
  EXPECT_EQ(pse.tk42sc_data_report_interval(), 10u);
  EXPECT_EQ(pse.sc2vlw_data_report_interval(), 10u);
  EXPECT_EQ(pse.tk42sc_connect_timeout(), 5u);
  EXPECT_EQ(pse.sc2vlw_connect_timeout(), 5u);
  EXPECT_EQ(pse.tk42sc_communication_timeout(), 300u);
  EXPECT_EQ(pse.sc2vlw_communication_timeout(), 300u);
  EXPECT_EQ(pse.temperature_unit(), 0u);
  EXPECT_TRUE(pse.allow_individual_user_override_default_value());
  EXPECT_TRUE(pse.is_smartphone_auth_enabled());
  EXPECT_TRUE(pse.is_tk4_auth_enabled());
  // Reading through the getters above has not marked anything as present, so the message still
  // encodes to nothing.
  EXPECT_EQ(velschemas::serializePartial(pse), "");

  message::commondatabase::AccountLockoutPolicy lockout;
  EXPECT_EQ(lockout.account_lockout_duration(), 900u);
  EXPECT_EQ(lockout.number_of_invalid_attempts(), 5u);
  EXPECT_EQ(velschemas::serializePartial(lockout), "");

  message::personalsafetyecosystem::GetPSEIndividualReport report;
  EXPECT_EQ(report.product_id(), 16121856u);
  EXPECT_TRUE(report.is_orderby_time_desc());
  EXPECT_FALSE(report.is_require_summary());

  message::qelinstrument::InstrumentFleetManagementInfo fleet;
  EXPECT_EQ(fleet.instrument_category(), 0u);

  // Enum-typed fields read the first declared value, not 0.
  message::qelinstrument::InstrumentRecordInfo record;
  // COOR_GPS is 1, and so is DXB_PROTOCOL. Neither enum declares a 0, so a reader that assumes
  // zero for an absent field would get a value outside the enum.
  EXPECT_EQ(record.coorstatus(), message::qelinstrument::COOR_GPS);
  EXPECT_EQ(record.protocol_type(), message::qelinstrument::DXB_PROTOCOL);
  message::personalsafetyecosystem::AppLogin login;
  EXPECT_EQ(login.client_type(), message::personalsafetyecosystem::PSE_APP);
  EXPECT_EQ(login.user_state(), message::personalsafetyecosystem::USER_STATUS_ONLINE);
  message::personalsafetyecosystem::AppLoginResponse loginReply;
  EXPECT_EQ(loginReply.login_result(), message::personalsafetyecosystem::OPERATION_SUCCESS);
}

TEST(SchemaGolden, UnknownFieldsAndUndeclaredEnumValuesAreKept) {
  {
    const GoldenCase& g = golden("unknown_field_kept");
    message::common::CommonResponse reply;
    ASSERT_TRUE(velschemas::parse(reply, g.bytes));
    EXPECT_EQ(reply.error_code(), 0);
    // Parsing and writing again must give back the same bytes, so data from a peer with a newer
    // schema passes through. The input has to list its fields in the order in which the serializer
    // writes them.
    EXPECT_EQ(hex(velschemas::serializePartial(reply)), hex(g.bytes));
  }
  {
    const GoldenCase& g = golden("enum_value_not_declared");
    message::qelinstrument::InstrumentRecordInfo record;
    ASSERT_TRUE(velschemas::parse(record, g.bytes));
    // A proto2 parser puts an enum number it does not know among the unknown fields, so the field
    // counts as absent and the getter falls back to the first value. Only the rewritten bytes
    // still show the number; ProtocolType, for example, has no 7.
    EXPECT_FALSE(record.has_protocol_type());
    EXPECT_EQ(record.protocol_type(), message::qelinstrument::DXB_PROTOCOL);
    EXPECT_EQ(hex(velschemas::serializePartial(record)), hex(g.bytes));
  }
}

// When a non-repeated message field occurs twice on the wire, the parser merges the two: repeated
// fields inside are joined in order. A parser that let the last one win would lose the record with
// time 5.
TEST(SchemaGolden, SecondOccurrenceOfAnOptionalMessageMerges) {
  message::commondatabase::GetInstrumentDatalogListResponse reply;
  ASSERT_TRUE(velschemas::parse(reply, golden("optional_message_twice").bytes));
  ASSERT_EQ(reply.instrument_datalog_event().sensor_event_record_size(), 2);
  EXPECT_EQ(reply.instrument_datalog_event().sensor_event_record(0).gmt_record_time(), 5);
  EXPECT_EQ(reply.instrument_datalog_event().sensor_event_record(1).gmt_record_time(), 6);
}

// Writers never refuse an incomplete message; readers always do, and say why.
TEST(SchemaGolden, RequiredFieldsAreCheckedOnReadOnly) {
  struct Case {
    const char* what;
    std::function<std::string()> bytes;
    // Points at one of the locals declared before the table, which outlive it. Two cases share
    // `update`, so it is parsed into twice.
    google::protobuf::Message* into;
    const char* missing;  // nullptr: the parse succeeds
  };
  message::common::CommonResponse reply;
  message::common::Condition condition;
  message::commondatabase::UpdateInstrumentFleetManagementInfo update;
  message::iniconfig::IniConfig ini;
  message::personalsafetyecosystem::TK4UserProfile tk4;
  message::realtime::InstrumentListOrderOptionsEx order;
  message::ruleengine::RuleSetInfo ruleSet;
  message::commondatabase::TendwellSystemSettings settings;
  message::commondatabase::CheckUserLogin login;
  message::commondatabase::GetUserGroupList groups;

  const Case cases[] = {
      {"empty reply", [] { return std::string(); }, &reply, "error_code"},
      {"condition without its label",
       [] {
         message::common::Condition c;
         c.set_condition_kind(1);
         c.set_cp_type(1);
         return velschemas::serializePartial(c);
       },
       &condition, "condition_label"},
      {"fleet record without common_info",
       [] {
         message::commondatabase::UpdateInstrumentFleetManagementInfo u;
         // Calling the mutable accessor is enough to make the submessage present, though empty.
         // Required fields are checked only inside submessages that are present.
         u.mutable_instrument_fleet_management_info();
         return velschemas::serializePartial(u);
       },
       &update, "common_info"},
      {"firmware version without u8_Patch, deep inside",
       [] {
         message::commondatabase::UpdateInstrumentFleetManagementInfo u;
         auto* info = u.mutable_instrument_fleet_management_info()->mutable_common_info();
         info->set_serial_number("S");
         info->set_product_id(1);
         info->set_product_name("P");
         // Major and minor are set so that u8_Patch is the only part of the version left out. The
         // check has to go down through three levels of submessage to find it.
         info->mutable_firmware_version()->set_u8_major(1);
         info->mutable_firmware_version()->set_u8_minor(2);
         return velschemas::serializePartial(u);
       },
       &update, "u8_Patch"},
      {"section item without its value",
       [] {
         message::iniconfig::IniConfig c;
         auto* s = c.add_section();
         s->set_section_name("a");
         s->add_section_item()->set_item_key("k");
         return velschemas::serializePartial(c);
       },
       &ini, "item_value"},
      {"profile with a name only (defaults do not make a field present)",
       [] {
         message::personalsafetyecosystem::TK4UserProfile p;
         // age and profile are required and have declared defaults, 24 and 0. A default is only
         // what the getter returns, so both still count as missing.
         p.set_tk4_user_profile_name("n");
         return velschemas::serializePartial(p);
       },
       &tk4, "age"},
      {"order options, empty", [] { return std::string(); }, &order, "order_field_id"},
      {"rule set whose e-mail action lacks is_require_ssl",
       [] {
         message::ruleengine::RuleSetInfo rs;
         rs.set_ruleset_name("r");
         rs.set_ruleset_description("d");
         rs.set_is_enabled(true);
         auto* rule = rs.add_rule_info();
         // The condition group is itself required in RuleInfo; creating it empty keeps it from
         // being reported alongside the field this case is about.
         rule->mutable_rule_condition_group();
         auto* a = rule->add_rule_action();
         auto* label = a->mutable_action_label();
         label->set_action_category(message::action::AC_SENDEMAIL);
         label->set_action_label("mail");
         // An empty text still makes a required field present, so this one is not reported.
         label->set_action_description("");
         auto* mail = a->mutable_send_email();
         mail->set_smtp_server("s");
         mail->set_port(25);
         mail->set_email_account("a");
         mail->set_email_password("p");
         mail->set_email_title("t");
         mail->set_email_body("b");
         mail->set_email_to("to");
         return velschemas::serializePartial(rs);
       },
       &ruleSet, "is_require_ssl"},
      {"settings whose e-mail part lacks its fields",
       [] {
         message::commondatabase::TendwellSystemSettings s;
         s.mutable_email_settings()->set_smtp_server("s");
         return velschemas::serializePartial(s);
       },
       &settings, "port"},
      {"login with an empty password is complete",
       [] {
         message::commondatabase::CheckUserLogin l;
         l.set_user_account("u");
         l.set_password("");
         return velschemas::serializePartial(l);
       },
       &login, nullptr},
      {"group list request without account", [] { return std::string(); }, &groups, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new string for each case, so the check for an empty error after a success cannot be upset
    // by an earlier message.
    std::string error;
    const std::string bytes = c.bytes();
    const bool ok = velschemas::parse(*c.into, bytes, &error);
    if (c.missing) {
      EXPECT_FALSE(ok);
      // Looks for the name anywhere in the text, because several fields can be missing at once:
      // the profile case lacks `profile` as well as `age`.
      EXPECT_NE(error.find(c.missing), std::string::npos) << error;
      // The type named is that of the message passed to parse, not of the submessage with the gap:
      // the firmware case has to name UpdateInstrumentFleetManagementInfo.
      EXPECT_NE(error.find(c.into->GetTypeName()), std::string::npos) << error;
    } else {
      EXPECT_TRUE(ok) << error;
      EXPECT_TRUE(error.empty());
    }
  }
  // The empty password is still written: field 2, length 0.
  message::commondatabase::CheckUserLogin l;
  l.set_user_account("u");
  l.set_password("");
  // 0a is field 1 with a length, 01 the length and 75 the letter u; 12 is field 2 with a length,
  // and 00 says that no bytes follow.
  EXPECT_EQ(hex(velschemas::serializePartial(l)), "0a 01 75 12 00 ");
}

// The settings plaintext is a list, not a map: repeated names stay, in order.
TEST(SchemaGolden, RepeatedSectionsAndKeysStayInTheirOrder) {
  message::iniconfig::IniConfig written;
  // Builds two sections, both called "same", the first with k=1 twice and the second with k=2
  // twice. Anything keyed by name would fold these into one section with one item.
  for (const char* value : {"1", "2"}) {
    auto* s = written.add_section();
    s->set_section_name("same");
    for (const char* key : {"k", "k"}) {
      auto* item = s->add_section_item();
      item->set_item_key(key);
      item->set_item_value(value);
    }
  }
  message::iniconfig::IniConfig read;
  ASSERT_TRUE(velschemas::parse(read, velschemas::serializePartial(written)));
  ASSERT_EQ(read.section_size(), 2);
  EXPECT_EQ(read.section(1).section_item_size(), 2);
  // The second "k" of the first section keeps an entry of its own, and the later section has not
  // overwritten its value.
  EXPECT_EQ(read.section(0).section_item(1).item_value(), "1");
  EXPECT_EQ(read.section(1).section_item(0).item_value(), "2");
}

TEST(SchemaGolden, MalformedAndOversizedInputIsRefused) {
  message::common::CommonResponse reply;
  std::string error;
  // Truncated varint, a length running past the end, wire type 7.
  for (const std::string& bytes : {std::string("\x08\xff", 2), std::string("\x0a\x05\x01", 3),
                                   std::string("\x0f\x00", 2)}) {
    // In 08 ff the last byte announces another that does not come; 0a 05 01 promises five bytes
    // and has one; 0f is field 1 with wire type 7, which is not defined.
    EXPECT_FALSE(velschemas::parse(reply, bytes, &error)) << hex(bytes);
    // The word separates broken bytes from a message that is well formed but lacks a required
    // field, which is reported by the field's name.
    EXPECT_NE(error.find("malformed"), std::string::npos) << error;
  }
  const std::string good = golden("common_response_zero").bytes;
  // The last argument caps the input size in bytes. The input is valid, so only the cap of 1 can
  // be the reason for refusing it.
  EXPECT_FALSE(velschemas::parse(reply, good, &error, 1));
  EXPECT_NE(error.find("limit"), std::string::npos) << error;
  // The limit is inclusive: input of exactly that many bytes is still accepted.
  EXPECT_TRUE(velschemas::parse(reply, good, &error, good.size()));
}

}  // namespace
