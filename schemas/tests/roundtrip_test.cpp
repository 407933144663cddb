// Every message of the eight files, filled through reflection with values
// that catch sign, width and byte-handling slips, survives our writer and
// reader unchanged, directly and as a fleet-service Base64 payload.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/message.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "schemas/common.pb.h"
#include "schemas/velschemas.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::DescriptorPool;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::MessageFactory;
using google::protobuf::Reflection;
using google::protobuf::util::MessageDifferencer;

// The names must match those compiled into the generated code exactly, without a folder prefix,
// since the pool looks files up by that string.
const char* const kProtoFiles[] = {"action.proto",        "common.proto",
                              "commondatabase.proto", "iniconfig.proto",
                              "personalsafetyecosystem.proto", "qelinstrument.proto",
                              "realtime.proto",       "ruleengine.proto"};

// Appends a type before the types nested in it, to any depth, as a file's own message list holds
// only the top-level ones.
void collectMessages(const Descriptor* d, std::vector<const Descriptor*>& out) {
  out.push_back(d);
  for (int i = 0; i < d->nested_type_count(); ++i) collectMessages(d->nested_type(i), out);
}

std::vector<const Descriptor*> everyMessage() {
  std::vector<const Descriptor*> out;
  for (const char* name : kProtoFiles) {
    const auto* file = DescriptorPool::generated_pool()->FindFileByName(name);
    EXPECT_NE(file, nullptr) << name;
    // A missing file has already been recorded as a failure; skipping it lets the other files
    // still be listed.
    if (!file) continue;
    for (int i = 0; i < file->message_type_count(); ++i) collectMessages(file->message_type(i), out);
  }
  return out;
}

// The factory keeps the prototype and New gives the caller a message of its own. An unknown type
// yields null, which the round-trip test stops on.
std::unique_ptr<Message> newMessage(const Descriptor* d) {
  const Message* prototype = MessageFactory::generated_factory()->GetPrototype(d);
  EXPECT_NE(prototype, nullptr) << d->full_name();
  return std::unique_ptr<Message>(prototype ? prototype->New() : nullptr);
}

// Values that bite: the high bit of unsigned numbers, negative signed ones,
// bytes with 0x00 and 0xff, non-ASCII text, and for enums the last declared
// value (never the one an absent field reads). `k` tells apart the two
// entries of a repeated field.
void fill(Message& m, int depth, int k0 = 0);

// Sets a singular field or appends one entry to a repeated one, through the reflection call for
// its C++ type. Adding k to the field number makes most values differ between fields and between
// entries: int32 field 3 gets -4 for k 0, while k 1 takes the minimum instead.
void setOne(Message& m, const FieldDescriptor* f, int k, int depth) {
  const Reflection* r = m.GetReflection();
  const bool rep = f->is_repeated();
  const int n = f->number() + k;
  switch (f->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: {
      const int32_t v = k ? INT32_MIN : -1 - n;
      rep ? r->AddInt32(&m, f, v) : r->SetInt32(&m, f, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_UINT32: {
      const uint32_t v = 0x80000000u | static_cast<uint32_t>(n);
      rep ? r->AddUInt32(&m, f, v) : r->SetUInt32(&m, f, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_INT64: {
      // The magnitude is above 2^40, so a value cut to 32 bits on the way cannot come back equal.
      const int64_t v = k ? INT64_MIN : -(int64_t{1} << 40) - n;
      rep ? r->AddInt64(&m, f, v) : r->SetInt64(&m, f, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_UINT64: {
      const uint64_t v = 0x8000000000000000ull | static_cast<uint64_t>(n);
      rep ? r->AddUInt64(&m, f, v) : r->SetUInt64(&m, f, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_DOUBLE: {
      // Far outside the range of float, so a pass through single precision would not preserve it.
      const double v = -1.5e300 + n;
      rep ? r->AddDouble(&m, f, v) : r->SetDouble(&m, f, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_FLOAT: {
      // Quarters are exact in binary, so small field numbers give exact values: field 2 holds
      // -6.5.
      const float v = -3.25f * static_cast<float>(n);
      rep ? r->AddFloat(&m, f, v) : r->SetFloat(&m, f, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_BOOL: {
      // The opposite of the default, so a lost field shows.
      const bool v = f->has_default_value() ? !f->default_value_bool() : true;
      // With no default, v is true and a repeated field gets true for k 0 and false for k 1. A
      // singular field ignores k, so it always holds the opposite of its default.
      rep ? r->AddBool(&m, f, v != (k == 1)) : r->SetBool(&m, f, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_ENUM: {
      const auto* e = f->enum_type();
      // Counts back from the last value: three values give index 2 for k 0 and index 1 for k 1.
      // The remainder keeps an enum with a single value at index 0.
      const auto* v = e->value(e->value_count() - 1 - (k % e->value_count()));
      rep ? r->AddEnum(&m, f, v) : r->SetEnum(&m, f, v);
      break;
    }
    case FieldDescriptor::CPPTYPE_STRING: {
      // The length 4 is needed because the literal starts with a zero byte, which would otherwise
      // make it empty. Text fields take valid UTF-8 instead, as string fields are meant to hold
      // text.
      std::string v = f->type() == FieldDescriptor::TYPE_BYTES
                          ? std::string("\0\xff\x80\x01", 4) + std::to_string(n)
                          : "Grüße " + f->name() + std::to_string(k);
      rep ? r->AddString(&m, f, std::move(v)) : r->SetString(&m, f, std::move(v));
      break;
    }
    case FieldDescriptor::CPPTYPE_MESSAGE: {
      // The parent owns the submessage. Passing k on as k0 makes singular fields inside the second
      // entry of a repeated message differ from those in the first.
      Message* sub = rep ? r->AddMessage(&m, f) : r->MutableMessage(&m, f);
      fill(*sub, depth + 1, k);
      break;
    }
  }
}

void fill(Message& m, int depth, int k0) {
  // No schema type contains itself; the cap only guards against a future one.
  ASSERT_LT(depth, 12) << m.GetTypeName();
  const Descriptor* d = m.GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const FieldDescriptor* f = d->field(i);
    // Two entries are enough to show lost, merged or reordered elements.
    if (f->is_repeated()) {
      setOne(m, f, 0, depth);
      setOne(m, f, 1, depth);
    } else {
      setOne(m, f, k0, depth);
    }
  }
}

// Looks only at the type's own fields. That is enough for an empty message, where no submessage is
// present whose required fields could be missing.
bool hasRequired(const Descriptor* d) {
  for (int i = 0; i < d->field_count(); ++i) {
    if (d->field(i)->is_required()) return true;
  }
  return false;
}

TEST(SchemaRoundTrip, EveryMessageSurvivesWriteAndRead) {
  const auto messages = everyMessage();
  // Pins the number of types including nested ones, so a type dropped from or added to the schemas
  // shows up here.
  EXPECT_EQ(messages.size(), 341u);
  for (const Descriptor* d : messages) {
    SCOPED_TRACE(d->full_name());
    auto original = newMessage(d);
    ASSERT_TRUE(original);
    fill(*original, 0);
    // fill sets required fields like the others, so the full parse below has no reason to refuse
    // the message.
    ASSERT_TRUE(original->IsInitialized());
    EXPECT_EQ(velschemas::typeName(*original), d->full_name());

    const std::string bytes = velschemas::serializePartial(*original);
    auto back = newMessage(d);
    std::string error;
    ASSERT_TRUE(velschemas::parse(*back, bytes, &error)) << error;
    EXPECT_TRUE(MessageDifferencer::Equals(*original, *back));
    // Writing the parsed copy again must give the same bytes, which checks the encoding as well as
    // the field values.
    EXPECT_EQ(velschemas::serializePartial(*back), bytes);

    auto viaFleet = newMessage(d);
    ASSERT_TRUE(velschemas::decodeFromFleet(*viaFleet, velschemas::encodeForFleet(*original), &error))
        << error;
    EXPECT_TRUE(MessageDifferencer::Equals(*original, *viaFleet));

    // A reader built only from the descriptors (as a peer with the same
    // schema files would be) reads the same message.
    google::protobuf::DynamicMessageFactory dynamicFactory;
    // The factory owns the prototype and type data behind this message, so it is declared first
    // and destroyed last.
    std::unique_ptr<Message> dynamic(dynamicFactory.GetPrototype(d)->New());
    ASSERT_TRUE(dynamic->ParseFromString(bytes));
    EXPECT_TRUE(MessageDifferencer::Equals(*original, *dynamic));
  }
}

TEST(SchemaRoundTrip, EmptyMessagesWriteButOnlyCompleteOnesRead) {
  for (const Descriptor* d : everyMessage()) {
    SCOPED_TRACE(d->full_name());
    auto empty = newMessage(d);
    const std::string bytes = velschemas::serializePartial(*empty);
    EXPECT_TRUE(bytes.empty());
    auto back = newMessage(d);
    std::string error;
    // No bytes means no fields, so parsing must succeed exactly for the types without a required
    // field.
    EXPECT_EQ(velschemas::parse(*back, bytes, &error), !hasRequired(d)) << error;
  }
}

TEST(SchemaRoundTrip, Base64FollowsTheStandardAlphabet) {
  struct Vector {
    std::string bytes;
    const char* text;
  };
  // The lengths cover each padding case: one leftover byte ends in two signs, two in one, three in
  // none. The last vector, 00 ff fe, splits into the six-bit values 0, 15, 63 and 62, which reach
  // both symbols of the alphabet, "/" and "+".
  const Vector vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"foobar", "Zm9vYmFy"}, {std::string("\0\xff\xfe", 3), "AP/+"},
  };
  for (const auto& v : vectors) {
    EXPECT_EQ(velschemas::toBase64(v.bytes), v.text);
    const auto back = velschemas::fromBase64(v.text);
    ASSERT_TRUE(back.has_value()) << v.text;
    EXPECT_EQ(*back, v.bytes);
  }
  // Line breaks as an XML text may carry them are skipped.
  EXPECT_EQ(velschemas::fromBase64("Zm9v\r\nYmFy\n").value_or("?"), "foobar");
  // These cover short or excess padding, data after padding, a foreign character, leading padding,
  // the URL-safe symbols "-" and "_", and a lone character, which carries six bits and so no whole
  // byte.
  for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v!AAA", "=Zm9", "Zm-_", "Zg=a", "A"}) {
    EXPECT_FALSE(velschemas::fromBase64(bad).has_value()) << bad;
  }
  message::common::CommonResponse reply;
  std::string error;
  EXPECT_FALSE(velschemas::decodeFromFleet(reply, "not base64!", &error));
  // The message must name Base64, which shows that the text was refused there and not as a
  // malformed protobuf message.
  EXPECT_NE(error.find("Base64"), std::string::npos) << error;
  reply.set_error_code(-1);
  // A negative int32 is widened to 64 bits and takes ten varint bytes. With the tag that makes 11
  // bytes, or 16 characters with one padding sign.
  EXPECT_EQ(velschemas::encodeForFleet(reply), "CP///////////wE=");
}

}  // namespace
