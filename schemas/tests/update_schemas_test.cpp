// The update program's two extra schemas: registered by name, their rules,
// and their encoding as protoc itself reads it.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/folders.h"
#include "schemas/activity.pb.h"
#include "schemas/dbExtendedInfo.pb.h"

namespace {

using google::protobuf::DescriptorPool;

// Looks types up by string, as code that knows only a type's name would, so a changed package or
// nesting fails here even though the generated classes still compile.
TEST(UpdateSchemas, EveryTypeIsFoundByItsFullName) {
  const char* const messages[] = {
      "message.activity.ActivityTarget", "message.activity.TimePoint", "message.activity.ReportConfiguration",
      "message.activity.ScheduleTrigger", "message.activity.ScheduleTrigger.ShiftTimesTrigger",
      "message.activity.ScheduleTrigger.DailyTrigger", "message.activity.ScheduleTrigger.WeeklyTrigger",
      "message.activity.ScheduleTrigger.MonthlyTrigger", "message.activity.ActivityAction",
      "message.activity.ActivityScheduler", "message.activity.CalBumpReference",
      "message.activity.GenerateReportReference", "message.activity.ActivityReference", "message.activity.ActivityLog",
      "message.activity.GetActivityListResponse", "message.activity.GetActivityLogListResponse",
      "message.activity.AddActivity", "message.activity.UpdateActivity", "message.activity.DeleteActivity",
      "message.activity.AddActivityLog", "message.activity.GetActivityList", "message.activity.GetActivityLogList",
      "message.commondatabase.dbextended.Version",
      "message.commondatabase.dbextended.BASTendwellInfoCurrentDatabaseVersion",
      "message.commondatabase.dbextended.BASTendwellInfoDatabaseServiceMinorVersion",
      "message.commondatabase.dbextended.BASTendwellInfoTendwellSystemConfig",
      "message.commondatabase.dbextended.InstrumentInfoRTDExtended",
      "message.commondatabase.dbextended.RTDInstrumentDataExtended",
      "message.commondatabase.dbextended.RTDSensorInfoExtended",
      "message.commondatabase.dbextended.RTDSensorDataExtended",
      "message.commondatabase.dbextended.RULRuleSetExtended", "message.commondatabase.dbextended.RULRuleLogExtended",
      "message.commondatabase.dbextended.RPTReportExtended", "message.commondatabase.dbextended.USRUserSettings",
  };
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  // A nested type is found under its outer type's name, as in ScheduleTrigger.DailyTrigger.
  for (const char* name : messages) EXPECT_NE(pool->FindMessageTypeByName(name), nullptr) << name;
  for (const char* name : {"message.activity.ActivityType", "message.activity.ActivityStatus",
                           "message.activity.TriggerType", "message.activity.ActivityResult"})
    EXPECT_NE(pool->FindEnumTypeByName(name), nullptr) << name;
  // The dependency count covers direct imports only.
  EXPECT_EQ(pool->FindFileByName("activity.proto")->dependency_count(), 3);
  // Enum fields travel as numbers, so renumbering a value would change the meaning of stored or
  // exchanged messages.
  EXPECT_EQ(message::activity::TT_MONTHLY, 5);
  EXPECT_EQ(message::activity::AT_GENERATE_REPORT, 10);
}

// An unset field reads as its declared default while its presence flag stays false. Callers that
// need to know whether a value was sent must ask has_product_type.
TEST(UpdateSchemas, ActivityTargetProductTypeDefaultsToTwo) {
  message::activity::ActivityTarget target;
  EXPECT_EQ(target.product_type(), 2u);
  EXPECT_FALSE(target.has_product_type());
  message::activity::ActivityTarget parsed;
  // Empty input parses because the type has no required field, and it leaves the default in place.
  ASSERT_TRUE(parsed.ParseFromString(std::string()));
  EXPECT_EQ(parsed.product_type(), 2u);
}

TEST(UpdateSchemas, SchedulerWithoutTriggerFailsTheRequiredCheck) {
  message::activity::ActivityScheduler s;
  s.set_name("weekly bump");
  s.set_type(message::activity::AT_BUMP_TEST);
  s.set_status(message::activity::AS_ACTIVE);
  s.set_need_log(true);
  // The partial form writes the message although its trigger is absent; the ordinary call expects
  // required fields to be set.
  const std::string bytes = s.SerializePartialAsString();
  message::activity::ActivityScheduler parsed;
  EXPECT_FALSE(parsed.ParseFromString(bytes));
  // Asking for the mutable trigger creates it, which is what makes the scheduler complete once its
  // own required fields are set.
  s.mutable_trigger()->set_type(message::activity::TT_WEEKLY);
  auto* weekly = s.mutable_trigger()->mutable_weekly_trigger();
  weekly->mutable_time_point()->set_hour(7);
  weekly->mutable_time_point()->set_minute(30);
  weekly->set_week_day(1);
  weekly->set_weeks(2);
  // ParseFromString clears the target first, so nothing from the refused attempt above remains in
  // parsed.
  EXPECT_TRUE(parsed.ParseFromString(s.SerializeAsString()));
  EXPECT_EQ(parsed.trigger().weekly_trigger().weeks(), 2u);
}

// protoc, reading the schema files on its own, decodes what we encode into
// the same text.
std::string protocDecode(const std::string& type, const std::string& file, const std::string& bytes) {
  auto dir = velmora::makeTempFolder("velmora-schema-decode");
  if (!dir) return "no folder";
  const auto in = *dir / "msg.bin", out = *dir / "msg.txt";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before protoc opens it. Binary mode keeps the bytes unchanged.
  std::ofstream(in, std::ios::binary) << bytes;
  // The quotes keep paths with spaces whole for the shell. The schema file name stays relative
  // because protoc resolves it against --proto_path.
  const std::string cmd = std::string("'") + VELMORA_PROTOC + "' --proto_path='" + VELMORA_PROTO_DIR +
                          "' --decode=" + type + " " + file + " < '" + in.string() + "' > '" + out.string() + "'";
  int rc = std::system(cmd.c_str());
  std::ifstream r(out);
  // The whole text is copied out before the folder is deleted. The extra parentheses around the
  // first iterator stop the line from being read as a function declaration.
  std::string text((std::istreambuf_iterator<char>(r)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(*dir);
  return rc == 0 ? text : "protoc failed";
}

TEST(UpdateSchemas, RoundTripThroughProtoc) {
  message::activity::ActivityLog log;
  log.set_gmt_activity_date(1781654400);
  // The two escapes are the UTF-8 bytes of one accented letter, so the comparison also covers
  // non-ASCII text.
  log.set_activity_name("Calibr\xC3\xA9");
  log.set_type(message::activity::AT_CALIBRATION);
  log.set_result(message::activity::AR_PARTLY_SUCCESSFUL);
  // A negative value checks that the sign survives in both readers.
  log.set_gmt_complete_date(-1);
  log.mutable_pb_activity_reference()->mutable_report_reference()->set_report_id(42);
  ASSERT_TRUE(log.IsInitialized());

  message::commondatabase::dbextended::RULRuleLogExtended rule;
  rule.set_rulesetname("set");
  // Touching the submessage marks it present though it is empty. It is then written as a tag with
  // its length and must appear in the decoded text.
  rule.mutable_ruleinfo();
  rule.set_detail("d");
  message::commondatabase::dbextended::Version version;
  version.set_major(1);
  version.set_minor(2);
  version.set_revision(3);

  // Base-class pointers let one loop handle three message types; the messages are locals declared
  // earlier and outlive the array.
  struct Case {
    const google::protobuf::Message* message;
    const char* file;
  } cases[] = {{&log, "activity.proto"}, {&version, "dbExtendedInfo.proto"}, {&rule, "dbExtendedInfo.proto"}};
  for (const auto& c : cases) {
    std::string expected;
    google::protobuf::TextFormat::PrintToString(*c.message, &expected);
    const std::string bytes = c.message->SerializePartialAsString();
    // Both sides use protobuf's text format, so a wrong field number, type or name in either
    // schema copy shows as differing text.
    EXPECT_EQ(protocDecode(c.message->GetTypeName(), c.file, bytes), expected) << c.message->GetTypeName();
    std::unique_ptr<google::protobuf::Message> back(c.message->New());
    // Parsing is partial to match the partial write above: the test is about the encoding, not
    // about required fields.
    ASSERT_TRUE(back->ParsePartialFromString(bytes));
    EXPECT_EQ(back->SerializePartialAsString(), bytes);
  }
}

}  // namespace
