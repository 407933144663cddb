// The generated descriptors against the message tables the fleet server and
// its other clients were built from. The rows below are copied from those
// tables, not from our .proto files, so a slip in a .proto file shows here.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "schemas/commondatabase.pb.h"
#include "schemas/velschemas.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::EnumDescriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

// Compares the schema descriptors compiled into the test binary with expected rows held in three
// constant tables: fields, enums and files. Each name is looked up by full name in the generated
// pool, and a null result fails the check before the pointer is used. The field and enum tables
// are samples, while the file table pins totals, so a field added or dropped in a .proto changes a
// count even when no row names it. Further tests cover declaration order, nesting and a descriptor
// first used on another thread. The tables are shared by several tests and none of them writes to
// them.
const DescriptorPool* pool() { return DescriptorPool::generated_pool(); }

// `message` and `type` are written as the tables write them: a type of the
// message's own package by its short name, another package's type as
// "<package>.<Type>", enum-typed fields with "enum " in front.
struct FieldRow {
  // The package's last part only. fullName puts "message." in front, so "common" with "Condition"
  // is looked up as "message.common.Condition".
  const char* package;
  const char* message;
  const char* field;
  int number;
  // Must be one of the three words checkField derives from the descriptor: "required", "repeated"
  // or "optional".
  const char* label;
  const char* type;
  // Written the way defaultText prints it: decimal digits for integers, "true" or "false" for
  // bools. A declared default of zero is "0" and not the same as "": email_body_type has the
  // first, picture the second.
  const char* defaultValue;  // "" when the table gives none
};

// Each row is looked up by itself, so the order and grouping matter only to a reader. Names are
// compared letter for letter, so spellings such as VarriantType or emial_cc have to stay exactly
// as the descriptors have them. Some defaults exceed the signed 32-bit maximum of 2147483647, for
// example 4261675008 in a uint32 field and 4070995199 in an int64 field, and would show a field
// declared too narrow.
const FieldRow kFields[] = {
    // common
    {"common", "VarriantType", "type", 1, "required", "int32", ""},
    {"common", "VarriantType", "uintValue", 102, "optional", "uint32", ""},
    {"common", "VarriantType", "fValue", 104, "optional", "float", ""},
    {"common", "Condition", "input_value", 107, "optional", "VarriantType", ""},
    {"common", "ConditionSet", "condition_set", 200, "repeated", "ConditionPair", ""},
    {"common", "CommonResponse", "error_code", 1, "required", "int32", ""},
    {"common", "TendwellConstant", "gmt_max_up_to_date", 100, "optional", "int64", "4070995199"},
    // commondatabase
    {"commondatabase", "GetInstrumentListReponse", "instrument_common_info", 200, "repeated",
     "qelinstrument.InstrumentCommonInfo", ""},
    {"commondatabase", "GetInstrumentDatalogListResponse", "instrument_datalog_event", 101,
     "optional", "qelinstrument.InstrumentDatalogEvent", ""},
    {"commondatabase", "InstrumentListOrderOptions", "is_orderby_field_asc", 2, "required", "bool",
     "true"},
    {"commondatabase", "GetInstrumentRecord", "condition_set_group", 200, "optional",
     "common.ConditionSetGroup", ""},
    {"commondatabase", "GetInstrumentRecord", "is_orderby_time_desc", 102, "optional", "bool",
     "true"},
    {"commondatabase", "GetInstrumentDatalogList", "product_type", 100, "optional", "uint32", "2"},
    {"commondatabase", "UpdateInstrumentCalBumpStatus", "bumpCalReport", 200, "repeated",
     "InstrumentCalBumpResult", ""},
    {"commondatabase", "GetDataBaseStatusResponse", "used_extents", 102, "optional", "uint64", ""},
    {"commondatabase", "UserProfile", "picture", 109, "optional", "bytes", ""},
    {"commondatabase", "UserProfile", "pse_user_profile", 110, "optional",
     "personalsafetyecosystem.UserProfile", ""},
    {"commondatabase", "UserInfo", "is_defaule_password", 101, "optional", "bool", ""},
    {"commondatabase", "CheckUserLogin", "password", 2, "required", "string", ""},
    {"commondatabase", "EmailSettings", "email_body_type", 101, "optional", "uint32", "0"},
    {"commondatabase", "EmailSettings", "email_cc_mutiple_users", 203, "repeated", "string", ""},
    {"commondatabase", "TendwellSystemSettings", "pse_system_settings", 106, "optional",
     "personalsafetyecosystem.PSESystemSettings", ""},
    {"commondatabase", "AccountLockoutPolicy", "account_lockout_duration", 100, "optional",
     "uint32", "900"},
    {"commondatabase", "AccountLockoutPolicy", "number_of_invalid_attempts", 101, "optional",
     "uint32", "5"},
    // iniconfig
    {"iniconfig", "SectionItem", "item_value", 2, "required", "string", ""},
    {"iniconfig", "Section", "section_item", 100, "repeated", "SectionItem", ""},
    {"iniconfig", "IniConfig", "section", 100, "repeated", "Section", ""},
    // qelinstrument
    {"qelinstrument", "InstrumentCommonInfo", "product_type", 101, "optional", "uint32", "2"},
    {"qelinstrument", "InstrumentCommonInfo", "reserve_str", 106, "optional", "string", ""},
    {"qelinstrument", "Firmware_Version", "u8_Patch", 3, "required", "uint32", ""},
    {"qelinstrument", "InstrumentRecordInfo", "coorStatus", 108, "optional", "enum CoorStatus", ""},
    {"qelinstrument", "InstrumentRecordInfo", "protocol_type", 109, "optional",
     "enum ProtocolType", ""},
    {"qelinstrument", "InstrumentRecordInfo", "rssi_data", 201, "repeated", "RssiData", ""},
    {"qelinstrument", "InstrumentRealtimeBaiscInfo", "device_update", 108, "optional",
     "enum DeviceUpdate", ""},
    {"qelinstrument", "InstrumentRealtimeBaiscInfo", "device_active", 111, "optional",
     "enum DeviceActive", ""},
    {"qelinstrument", "SensorReading", "extended_reading", 2, "required",
     "SensorReading.ExtendedReading", ""},
    {"qelinstrument", "SensorReading.ExtendedReading", "reading_dose", 100, "optional", "double",
     ""},
    {"qelinstrument", "SensorConfigInfo", "gmt_config_time", 98, "optional", "int64", ""},
    {"qelinstrument", "SensorConfigInfo", "sensor_cross_cal", 134, "optional",
     "SensorConfigInfo.SensorCrossCal", ""},
    {"qelinstrument", "SensorConfigInfo.GasCrossCal", "crossCal_Time", 3, "required", "uint32", ""},
    {"qelinstrument", "SensorConfigInfo.SensorCrossCal", "gas_CrossCal", 200, "repeated",
     "SensorConfigInfo.GasCrossCal", ""},
    {"qelinstrument", "SupportedSensorList", "installed_list", 201, "repeated",
     "SupportedSensorList.SensorInfo", ""},
    {"qelinstrument", "SupportedSensorList.SensorInfo", "sn", 100, "optional", "string", ""},
    {"qelinstrument", "GasInfo.GasHeaderStruct", "reserved", 10, "required", "bytes", ""},
    {"qelinstrument", "UnitID", "HostID", 101, "optional", "int32", ""},
    {"qelinstrument", "GasStruct5", "gas_struct", 100, "optional", "bytes", ""},
    // action
    {"action", "Action_SendEmail", "is_require_ssl", 8, "required", "bool", ""},
    {"action", "Action_SendEmail", "emial_cc", 100, "optional", "string", ""},
    {"action", "Action_SendEmail", "email_body_type", 101, "optional", "uint32", "0"},
    {"action", "Action_SendEmail", "marco_items_used", 200, "repeated", "MarcoItem", ""},
    // personalsafetyecosystem
    {"personalsafetyecosystem", "Login", "instrument_fleetmanagement_info", 100, "optional",
     "qelinstrument.InstrumentFleetManagementInfo", ""},
    {"personalsafetyecosystem", "AppLogin", "user_state", 2, "required", "enum UserStatType", ""},
    {"personalsafetyecosystem", "AppLogin", "client_type", 4, "required", "enum ClientType", ""},
    {"personalsafetyecosystem", "RecoverPasswordResponse", "recover_result", 100, "optional",
     "enum AppResultType", ""},
    {"personalsafetyecosystem", "RecoverPasswordResponse", "error_info", 101, "optional", "string",
     ""},
    {"personalsafetyecosystem", "TK4UserProfile", "age", 2, "required", "uint32", "24"},
    {"personalsafetyecosystem", "TK4UserProfile", "profile", 3, "required", "uint32", "0"},
    {"personalsafetyecosystem", "PSESystemSettings", "sc2vlw_communication_timeout", 105,
     "optional", "uint32", "300"},
    {"personalsafetyecosystem", "PSESystemSettings", "is_TK4_auth_enabled", 110, "optional", "bool",
     "true"},
    {"personalsafetyecosystem", "PSEProductID", "id_morvash1", 101, "optional", "uint32",
     "4261675008"},
    {"personalsafetyecosystem", "GetPSEIndividualVSSystemReport", "gmt_start_time", 3, "required",
     "int64", ""},
    {"personalsafetyecosystem", "GetPSEIndividualVSSystemReport", "is_require_summary", 103,
     "optional", "bool", "false"},
    {"personalsafetyecosystem", "GetDisclaimerResponse", "user_legaldisclaimer", 100, "repeated",
     "Legaldisclaimer", ""},
    {"personalsafetyecosystem", "GetUserAssociatInstrumentListResponse", "user_account", 2,
     "required", "string", ""},
    {"personalsafetyecosystem", "PSEUseLogStamp", "sevice_duty", 3, "required", "int32", ""},
    // realtime
    {"realtime", "InstrumentListOrderOptionsEx", "is_orderby_field_asc", 2, "required", "bool",
     "true"},
    {"realtime", "GetRealtimeInstrumentList", "user_logical_group_id", 107, "optional", "uint32",
     ""},
    {"realtime", "BatchUpdateInstrumentRealtimeInfo", "instrument_realtime_info", 200, "repeated",
     "qelinstrument.InstrumentRealtimeInfo", ""},
    // ruleengine
    {"ruleengine", "RuleInfo", "min_action_interval", 101, "optional", "uint32", "60"},
    {"ruleengine", "RuleInfo", "rule_condition_group", 200, "required", "common.ConditionSetGroup",
     ""},
    {"ruleengine", "RuleInfo", "rule_action", 201, "repeated", "action.Action", ""},
};

// One enum with its complete value list. checkEnum requires equal lengths, so a row cannot list
// just the interesting values.
struct EnumRow {
  const char* package;
  const char* name;
  // The order carries meaning: an unset proto2 enum field without a declared default reads as the
  // first value listed, so swapping two entries can change what a reader sees.
  std::vector<std::pair<std::string, int>> values;  // in declared order
};

// Values need not ascend or be contiguous: TxPower is declared 255, 128, 0, and ProtocolType goes
// from 6 to 8. Sorting a row would break the index-by-index comparison.
const EnumRow kEnums[] = {
    {"common", "DataTypes",
     {{"DT_STRING", 1}, {"DT_INT32", 2}, {"DT_UINT32", 3}, {"DT_BOOL", 4}, {"DT_FLOAT", 5}}},
    {"commondatabase", "CalBumpStatus",
     {{"CBS_FAIL", 0}, {"CBS_UPTODATE", 1}, {"CBS_UNKNOWN", 2}, {"CBS_OVERDUE", 3}}},
    {"commondatabase", "ControlCenter_ViewTypes",
     {{"CTRL_VT_USER_MANAGEMENT", 0},
      {"CTRL_VT_ACTION_RULE", 1},
      {"CTRL_VT_ACTIVITY_AUTOMATION", 2},
      {"CTRL_VT_SYSTEM_SETTINGS", 3}}},
    {"qelinstrument", "TxPower", {{"TP_Maximum", 255}, {"TP_Middle", 128}, {"TP_Minimum", 0}}},
    {"qelinstrument", "SensorAlarmStatus",
     {{"SAS_NORMAL", 0}, {"SAS_CAL", 1},     {"SAS_CAL_DUE", 2}, {"SAS_BUMP", 3},
      {"SAS_BUMP_DUE", 4}, {"SAS_LAMP", 32}, {"SAS_OFF", 33},     {"SAS_FAIL", 63},
      {"SAS_MAX", 64},   {"SAS_OVR", 65},    {"SAS_HI_HIGH", 66}, {"SAS_HIGH", 67},
      {"SAS_LOW", 68},   {"SAS_LO_LOW", 69}, {"SAS_STEL", 70},    {"SAS_TWA", 71},
      {"SAS_NEG", 72},   {"SAS_DOSE", 73},   {"SAS_ALARM", 95}}},
    {"qelinstrument", "ProtocolType",
     {{"DXB_PROTOCOL", 1},
      {"PTM_PROTOCOL", 2},
      {"STC1_PROTOCOL", 3},
      {"QELMODBUS_PROTOCOL", 4},
      {"STC530_PROTOCOL", 5},
      {"MODBUS_PRTOCOL", 6},
      {"XML_PROTOCOL", 8}}},
    {"qelinstrument", "CoorStatus", {{"COOR_GPS", 1}, {"COOR_ZIGBEE", 2}}},
    {"qelinstrument", "InstrumentCalBumpResult",
     {{"ICBR_SUCESS", 0}, {"ICBR_PARTIAL_SUCESS", 1}, {"ICBR_FAIL", 2}, {"ICBR_UNKNOWN", 3}}},
    {"action", "ActionCategory", {{"AC_NONE", 0}, {"AC_SENDEMAIL", 1}, {"AC_EXECUATE_PROGRAM", 2}}},
    {"personalsafetyecosystem", "SensorID",
     {{"SI_RESPIRATORY_RATE", 43},
      {"SI_HEART_RATE", 44},
      {"SI_ACTIVITY_LEVEL", 45},
      {"SI_POSTURE", 46},
      {"SI_CORE_BODY_TEMPERATURE", 123}}},
    {"realtime", "InstrumentListOrderByFieldsEx",
     {{"INSTR_ORDER_BY_EX_SERIAL_NUMBER", 1},
      {"INSTR_ORDER_BY_EX_PRODUCT_NAME", 2},
      {"INSTR_ORDER_BY_EX_SITE_NAME", 3},
      {"INSTR_ORDER_BY_EX_ZONE_NAME", 4},
      {"INSTR_ORDER_BY_EX_USER_LABEL1", 5},
      {"INSTR_ORDER_BY_EX_USER_LANEL2", 6},
      {"INSTR_ORDER_BY_EX_INSTRUMENT_ALARM_STATUS", 7}}},
    {"ruleengine", "ProductType",
     {{"PRODUCT_UNKNOWN", 0}, {"PRODUCT_SOFTWARE", 1}, {"PRODUCT_QEL_INSTRUMENT_FIRMWARE", 2}}},
};

// Per file: messages (nested included), of which nested, enums, fields.
struct FileRow {
  // Serves for both the file and its package: "action" is looked up as "action.proto" and must
  // declare the package "message.action".
  const char* name;
  // Direct imports only, with the .proto ending that `name` leaves off. The vectors are compared
  // element by element, so they follow the order of the import statements.
  std::vector<std::string> imports;
  int messages;
  int nested;
  int enums;
  // The sum over the file's messages, nested ones included; iniconfig's three messages have five
  // fields between them.
  int fields;
};

// A change to a .proto file usually needs its row changed too. One more field raises only the last
// number, while a new nested message raises `messages` and `nested` as well as adding its own
// fields. In qelinstrument, 67 messages of which 5 are nested leaves 62 at file level. A map field
// would count as a nested message too, because protobuf generates an entry type for it.
const FileRow kFiles[] = {
    {"action", {}, 6, 0, 4, 30},
    {"common", {}, 8, 0, 6, 27},
    {"commondatabase",
     {"qelinstrument.proto", "common.proto", "ruleengine.proto", "personalsafetyecosystem.proto"},
     115, 0, 15, 359},
    {"iniconfig", {}, 3, 0, 0, 5},
    {"personalsafetyecosystem", {"qelinstrument.proto", "realtime.proto", "common.proto"}, 108, 0,
     8, 378},
    {"qelinstrument", {}, 67, 5, 47, 418},
    {"realtime", {"qelinstrument.proto", "common.proto"}, 4, 0, 1, 18},
    {"ruleengine", {"qelinstrument.proto", "action.proto", "common.proto"}, 30, 0, 3, 92},
};

// Works for nested messages as well, since they are addressed by a dotted path: "qelinstrument"
// with "GasInfo.GasHeaderStruct" gives "message.qelinstrument.GasInfo.GasHeaderStruct".
std::string fullName(const std::string& package, const std::string& name) {
  return "message." + package + "." + name;
}

// A table type as the descriptor's full name: another package's type carries
// that package's last name part in front.
std::string typeFullName(const std::string& ownPackage, const std::string& type) {
  // A dot in a table type can mean either another package or a nested message, and this set
  // decides which. A package left out of it would have its types looked for inside the row's own
  // package, and the row would fail.
  static const std::set<std::string> packages = {"action", "common", "commondatabase",
                                                 "iniconfig", "personalsafetyecosystem",
                                                 "qelinstrument", "realtime", "ruleengine"};
  const auto dot = type.find('.');
  // In a qelinstrument row, "SensorReading.ExtendedReading" has a first part that is no package,
  // so it becomes "message.qelinstrument.SensorReading.ExtendedReading". In a ruleengine row,
  // "action.Action" starts with a package and becomes "message.action.Action", without the row's
  // own package.
  if (dot != std::string::npos && packages.count(type.substr(0, dot))) return "message." + type;
  return fullName(ownPackage, type);
}

// Turns a declared default into the text used in the rows, so that one string comparison covers
// both whether there is a default and what it is.
std::string defaultText(const FieldDescriptor* f) {
  // True only for a default written in the .proto. Without this test an int field with no default
  // would print "0" and look the same as one that declares zero.
  if (!f->has_default_value()) return "";
  // The typed getters abort or misbehave when called for another C++ type, so the getter has to be
  // picked by cpp_type() first.
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: return std::to_string(f->default_value_int32());
    case FieldDescriptor::CPPTYPE_UINT32: return std::to_string(f->default_value_uint32());
    case FieldDescriptor::CPPTYPE_INT64: return std::to_string(f->default_value_int64());
    case FieldDescriptor::CPPTYPE_UINT64: return std::to_string(f->default_value_uint64());
    case FieldDescriptor::CPPTYPE_BOOL: return f->default_value_bool() ? "true" : "false";
    // Strings, bytes, floats, doubles and enums end here. The marker equals no row's text, so a
    // default declared on such a field fails its row until a case is added for it.
    default: return "<unexpected default>";
  }
}

// Puts a message in the list before the messages nested in it, to any depth. The descriptors
// belong to the pool, so the list only borrows them.
void collect(const Descriptor* d, std::vector<const Descriptor*>& out) {
  out.push_back(d);
  for (int i = 0; i < d->nested_type_count(); ++i) collect(d->nested_type(i), out);
}

// message_type() gives file-level messages only; the nested ones come in through collect, which is
// why callers can count both from one list.
std::vector<const Descriptor*> allMessages(const FileDescriptor* file) {
  std::vector<const Descriptor*> out;
  for (int i = 0; i < file->message_type_count(); ++i) collect(file->message_type(i), out);
  return out;
}

// One row at a time, so that a failed row does not hide the ones after it.
void checkField(const FieldRow& row) {
  {
    // Names the row in each failure below. The trace ends with the inner block, so it does not
    // carry over to the next row.
    SCOPED_TRACE(std::string(row.package) + "." + row.message + "." + row.field);
    const Descriptor* d = pool()->FindMessageTypeByName(fullName(row.package, row.message));
    // A fatal assertion returns from this function only, not from the test that loops over the
    // rows. It also keeps the null pointer from being used on the next line.
    ASSERT_NE(d, nullptr);
    const FieldDescriptor* f = d->FindFieldByName(row.field);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->number(), row.number);
    // The three labels exclude each other, so whatever is neither required nor repeated is
    // optional.
    const char* label = f->is_required() ? "required" : f->is_repeated() ? "repeated" : "optional";
    EXPECT_STREQ(label, row.label);
    std::string type = row.type;
    // Only a match at position 0 counts as the prefix. A row that leaves out "enum " for an enum
    // field falls through to the last branch, where type_name() is just "enum", and fails.
    if (type.rfind("enum ", 0) == 0) {
      ASSERT_EQ(f->type(), FieldDescriptor::TYPE_ENUM);
      // Dropping the five characters of "enum " leaves a name that resolves like a message type:
      // "enum CoorStatus" in qelinstrument becomes "message.qelinstrument.CoorStatus".
      EXPECT_EQ(f->enum_type()->full_name(), typeFullName(row.package, type.substr(5)));
    } else if (f->type() == FieldDescriptor::TYPE_MESSAGE) {
      EXPECT_EQ(f->message_type()->full_name(), typeFullName(row.package, type));
    } else {
      // type_name() is the type as declared, so int32 and sint32 differ here although both are
      // int32_t in C++ and only their wire encoding differs.
      EXPECT_EQ(f->type_name(), type);
    }
    // The left side is a std::string, so the contents are compared and not two pointers.
    EXPECT_EQ(defaultText(f), row.defaultValue);
    // Packing changes the bytes of a repeated scalar field: one length-prefixed block instead of a
    // tag for each element. Proto2 leaves it off unless the option is given.
    EXPECT_FALSE(f->is_packed());
  }
}

TEST(SchemaDescriptors, FieldsMatchTheTables) {
  for (const auto& row : kFields) checkField(row);
}

// Separate from the test for the same reason as checkField: a fatal failure leaves this enum and
// the loop goes on with the next.
void checkEnum(const EnumRow& row) {
  {
    SCOPED_TRACE(std::string(row.package) + "." + row.name);
    const EnumDescriptor* e = pool()->FindEnumTypeByName(fullName(row.package, row.name));
    ASSERT_NE(e, nullptr);
    // Enums live at file level only.
    EXPECT_EQ(e->containing_type(), nullptr);
    // Fatal because the loop below indexes row.values by the descriptor's count; with one value
    // too many in the descriptor it would read past the end of the vector.
    ASSERT_EQ(e->value_count(), static_cast<int>(row.values.size()));
    for (int i = 0; i < e->value_count(); ++i) {
      // value(i) follows declaration order, so this checks the position as well as the name and
      // number.
      EXPECT_EQ(e->value(i)->name(), row.values[i].first);
      EXPECT_EQ(e->value(i)->number(), row.values[i].second);
    }
  }
}

TEST(SchemaDescriptors, EnumsMatchTheTables) {
  for (const auto& row : kEnums) checkEnum(row);
}

// Checks each file as a whole: the totals catch additions and losses that the sampled field and
// enum rows would miss.
TEST(SchemaDescriptors, FilesPackagesImportsAndCounts) {
  for (const auto& row : kFiles) {
    SCOPED_TRACE(row.name);
    const FileDescriptor* file = pool()->FindFileByName(std::string(row.name) + ".proto");
    // Unlike in the row helpers, a fatal failure here ends the whole test, so files later in the
    // table are not checked.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->package(), std::string("message.") + row.name);
    // The other checks depend on proto2 rules: required fields, declared defaults and enums whose
    // first value need not be zero.
    EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
    std::vector<std::string> imports;
    for (int i = 0; i < file->dependency_count(); ++i) imports.push_back(file->dependency(i)->name());
    EXPECT_EQ(imports, row.imports);

    const auto messages = allMessages(file);
    int nested = 0, fields = 0;
    for (const Descriptor* d : messages) {
      // containing_type() is null for a file-level message, so this separates the two kinds that
      // allMessages puts in one list.
      if (d->containing_type()) ++nested;
      fields += d->field_count();
      // Oneofs, extensions and enums inside messages have no column in the rows, so they are
      // required to be absent. Enums inside messages would also escape the file-level enum count
      // below.
      EXPECT_EQ(d->oneof_decl_count(), 0) << d->full_name();
      EXPECT_EQ(d->extension_range_count(), 0) << d->full_name();
      EXPECT_EQ(d->extension_count(), 0) << d->full_name();
      EXPECT_EQ(d->enum_type_count(), 0) << d->full_name();
    }
    EXPECT_EQ(static_cast<int>(messages.size()), row.messages);
    EXPECT_EQ(nested, row.nested);
    EXPECT_EQ(file->enum_type_count(), row.enums);
    EXPECT_EQ(fields, row.fields);
    EXPECT_EQ(file->service_count(), 0);
    EXPECT_EQ(file->extension_count(), 0);
  }
}

// Checks that declaration order is number order, with one exception that is pinned field by field.
// A field inserted out of place fails even if its number is right.
TEST(SchemaDescriptors, FieldsAscendExceptRecoverPasswordResponse) {
  const Descriptor* recover = pool()->FindMessageTypeByName(
      "message.personalsafetyecosystem.RecoverPasswordResponse");
  ASSERT_NE(recover, nullptr);
  ASSERT_EQ(recover->field_count(), 3);
  EXPECT_EQ(recover->field(0)->name(), "error_code");
  // Here the declaration departs from the numbers: error_info is 101 and recover_result is 100, so
  // the general rule below would fail on this pair.
  EXPECT_EQ(recover->field(1)->name(), "error_info");
  EXPECT_EQ(recover->field(2)->name(), "recover_result");

  for (const auto& row : kFiles) {
    const FileDescriptor* file = pool()->FindFileByName(std::string(row.name) + ".proto");
    ASSERT_NE(file, nullptr);
    for (const Descriptor* d : allMessages(file)) {
      // Comparing addresses is enough, because the pool holds a single descriptor for each message
      // type.
      if (d == recover) continue;
      // Starts at the second field, so messages with no field or just one have nothing to compare.
      for (int i = 1; i < d->field_count(); ++i) {
        EXPECT_LT(d->field(i - 1)->number(), d->field(i)->number()) << d->full_name();
      }
    }
  }
}

TEST(SchemaDescriptors, NestedTypesCarryTheEnclosingName) {
  for (const char* name : {"message.qelinstrument.SensorReading.ExtendedReading",
                           "message.qelinstrument.SensorConfigInfo.GasCrossCal",
                           "message.qelinstrument.SensorConfigInfo.SensorCrossCal",
                           "message.qelinstrument.SupportedSensorList.SensorInfo",
                           "message.qelinstrument.GasInfo.GasHeaderStruct"}) {
    const Descriptor* d = pool()->FindMessageTypeByName(name);
    ASSERT_NE(d, nullptr) << name;
    // The dotted name alone does not prove nesting, since a package could be called
    // message.qelinstrument.SensorReading. A non-null containing type does.
    EXPECT_NE(d->containing_type(), nullptr) << name;
  }
}

// The first use of a file's descriptors may come from a fleet sender's worker
// thread; ctest runs each case in its own process, so nothing touched the
// file before.
TEST(SchemaNaming, TypeNameOnFirstUseFromAWorkerThread) {
  std::string a, b;
  std::thread worker([&] {
    message::commondatabase::UpdateInstrumentFleetManagementInfo m;
    // typeName comes before GetDescriptor so that it is the call that meets the descriptors
    // unprepared; the other way round, GetDescriptor would have set them up already.
    a = velschemas::typeName(m);
    b = m.GetDescriptor()->full_name();
  });
  // The join must come before a and b are read: the worker writes them by reference without a
  // lock, and joining makes those writes visible here.
  worker.join();
  EXPECT_EQ(a, "message.commondatabase.UpdateInstrumentFleetManagementInfo");
  EXPECT_EQ(b, a);
  // The main thread then asks for another type of the same file, after the worker has already
  // caused its descriptors to be set up.
  message::commondatabase::CheckUserLogin login;
  EXPECT_EQ(velschemas::typeName(login), "message.commondatabase.CheckUserLogin");
}

}  // namespace
