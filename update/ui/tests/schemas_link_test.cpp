// The program's link set carries the two extra fleet schemas: every message
// and enum that protoc finds in them is registered in the generated pool by
// its full name, though no code of the program refers to them.
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using google::protobuf::DescriptorPool;
using google::protobuf::DescriptorProto;

// Has protoc compile the two schemas into a descriptor set, collects the full names of their types
// from it, and looks each name up in the pool that the linked generated code fills at start-up.
// Taking the names from protoc means a type added to a schema is checked without a change here.
// This helper walks one message depth first, extending the scope at each level: package "p",
// message "A" and nested "B" give "p.A" and "p.A.B".
void collect(const std::string& scope, const DescriptorProto& m, std::vector<std::string>& messages,
             std::vector<std::string>& enums) {
  const std::string name = scope + "." + m.name();
  messages.push_back(name);
  for (const auto& e : m.enum_type()) enums.push_back(name + "." + e.name());
  for (const auto& n : m.nested_type()) collect(name, n, messages, enums);
}

TEST(ProgramSchemas, EveryTypeOfTheExtraSchemasIsRegistered) {
  // The process id keeps test runs at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("update_schemas_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto set = dir / "set.pb";
  const std::string cmd = std::string("'") + VELMORA_PROTOC + "' --proto_path='" + VELMORA_PROTO_DIR +
                          "' --descriptor_set_out='" + set.string() + "' activity.proto dbExtendedInfo.proto";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(set, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  std::filesystem::remove_all(dir);
  google::protobuf::FileDescriptorSet files;
  ASSERT_TRUE(files.ParseFromString(bytes.str()));
  // protoc leaves imported files out of the set unless told otherwise, so just the two named
  // schemas are expected.
  ASSERT_EQ(files.file_size(), 2);

  const DescriptorPool* pool = DescriptorPool::generated_pool();
  for (const auto& f : files.file()) {
    EXPECT_NE(pool->FindFileByName(f.name()), nullptr) << f.name();
    std::vector<std::string> messages, enums;
    for (const auto& m : f.message_type()) collect(f.package(), m, messages, enums);
    for (const auto& e : f.enum_type()) enums.push_back(f.package() + "." + e.name());
    // Guards the loops below, which would pass without checking anything if the lists were empty.
    EXPECT_GT(messages.size(), 5u) << f.name();
    for (const auto& n : messages) EXPECT_NE(pool->FindMessageTypeByName(n), nullptr) << n;
    for (const auto& n : enums) EXPECT_NE(pool->FindEnumTypeByName(n), nullptr) << n;
  }
}

}  // namespace
