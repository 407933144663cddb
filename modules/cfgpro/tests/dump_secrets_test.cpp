// The communication dump hides every frame that carries a password or a
// key. Its list of such commands is derived here from the item tables of
// both instrument generations: a reply handler that stores into a secret
// field makes its read secret, a payload row whose bytes follow a secret
// field makes its write secret. Then every entry of the list goes over a
// real link to the simulated instrument with the dump on, and the dump file
// is read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

#include "cfgbasic/item_tables.h"
#include "cfgpro/context.h"
#include "cfgpro/item_tables.h"
#include "cfgpro_fixtures.h"
#include "corehelp/shared_files.h"
#include "items/first_gen_items.h"
#include "linkhelp/dump_log.h"
#include "modkit/device_link.h"
#include "piped_program.h"
#include "platform/folders.h"
#include "velsim/config_instrument.h"
#include "velsim/transport.h"

namespace fs = std::filesystem;

namespace {

// Reply lengths to try: every rule of the tables is an exact length or a
// minimum, and each of these meets a rule below 2048 bytes.
std::vector<int> ProbeLengths() {
  std::vector<int> out;
  for (int n = 1; n <= 400; ++n) out.push_back(n);
  for (int n : {512, 1024, 2028}) out.push_back(n);
  return out;
}

template <typename Area, size_t N>
bool AnySet(const Area& a, const cfgpro::Field (&fields)[N]) {
  for (const cfgpro::Field& f : fields)
    for (uint8_t b : a.Raw(f))
      if (b) return true;
  return false;
}

template <typename Area, size_t N>
void Fill(Area& a, const cfgpro::Field (&fields)[N], uint8_t with) {
  for (const cfgpro::Field& f : fields) std::fill(a.Raw(f).begin(), a.Raw(f).end(), with);
}

// Request codes of the second generation's secret items.
std::set<uint16_t> SecondGenerationSecrets() {
  using namespace cfgpro;
  std::set<uint16_t> out;
  config_controls::FakeControlView view;
  InputModuleData record = test::MakeInstrument();
  CfgproContext ctx{record, view};
  for (uint8_t i = 0; i < 3; ++i) ctx.work.Sensors.push_back(test::MakeSensor(1, static_cast<uint8_t>(2 + i), i));
  const ItemTables& tables = ModuleItemTables();
  const std::vector<int> lengths = ProbeLengths();
  std::vector<uint8_t> reply(2048);
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    const auto c = static_cast<uint16_t>(code);
    if (tables.reply.Has(c)) {
      bool secret = false;
      for (uint8_t filler : {uint8_t(0x41), uint8_t(0x01)}) {
        std::fill(reply.begin(), reply.end(), filler);
        for (uint32_t sub : {0u, 1u, 2u, 3u})
          for (int index : {0, 1, 11})
            for (int n : lengths) {
              CModuleData& d = ctx.work;
              Fill(d.area, area::kSecretFields, 0);
              Fill(d.network, net::kSecretFields, 0);
              ParseItemReply(ctx, sub << 16 | c, reply.data(), n, &d, index);
              secret = secret || AnySet(d.area, area::kSecretFields) || AnySet(d.network, net::kSecretFields);
            }
      }
      if (secret) out.insert(static_cast<uint16_t>(c - 0x100));
    }
    if (tables.payload.Has(c)) {
      bool secret = false;
      for (uint32_t sub : {0u, 1u, 2u, 3u})
        for (int index : {0, 1, 11}) {
          std::vector<uint8_t> built[2];
          for (int k = 0; k < 2; ++k) {
            CModuleData d = ctx.work;
            Fill(d.area, area::kSecretFields, k ? 0x41 : 0);
            Fill(d.network, net::kSecretFields, k ? 0x41 : 0);
            std::vector<uint8_t> out(2048);
            int len = 0;
            const int rc = BuildItemPayload(ctx, sub << 16 | c, &d, out.data(), &len, static_cast<int>(out.size()), index);
            out.resize(rc ? static_cast<size_t>(std::clamp(len, 0, 2048)) : 0);
            built[k] = out;
          }
          secret = secret || built[0] != built[1];
        }
      if (secret) out.insert(c);
    }
  }
  return out;
}

// Request codes of the first generation's secret items, over the models it
// serves.
std::set<uint16_t> FirstGenerationSecrets() {
  using namespace cfgbasic;
  std::set<uint16_t> out;
  config_controls::FakeControlView view;
  CfgbasicContext ctx{view};
  ItemTables tables;
  items::RegisterFirstGenItems(tables);
  modkit::UnitTable units;
  ctx.units = &units;
  auto anySet = [](const CModuleData& d) {
    for (const Field& f : item::kSecretFields)
      for (uint8_t b : d.items.Raw(f))
        if (b) return true;
    return false;
  };
  auto fill = [](CModuleData& d, uint8_t with) {
    for (const Field& f : item::kSecretFields) d.items.SetRaw(f, std::vector<uint8_t>(f.width, with));
  };
  const std::vector<int> lengths = ProbeLengths();
  std::vector<uint8_t> reply(2048);
  for (uint8_t model : {uint8_t(0x16), uint8_t(0x42), uint8_t(0x48)}) {
    ctx.record.id = uint32_t(model) << 24;
    for (uint32_t code = 0; code <= 0xFFFF; ++code) {
      const auto c = static_cast<uint16_t>(code);
      if (tables.HasReply(c)) {
        bool secret = false;
        for (uint8_t filler : {uint8_t(0x41), uint8_t(0x01)}) {
          std::fill(reply.begin(), reply.end(), filler);
          for (uint32_t variant : {0u, 2u})
            for (int n : lengths) {
              fill(ctx.work, 0);
              tables.ParseItemReply(ctx, variant << 16 | c, std::span(reply.data(), static_cast<size_t>(n)), ctx.work);
              secret = secret || anySet(ctx.work);
            }
        }
        if (secret) out.insert(static_cast<uint16_t>(c - 0x100));
      }
      if (tables.HasWrite(c)) {
        bool secret = false;
        for (uint32_t variant : {0u, 2u}) {
          std::vector<uint8_t> built[2];
          for (int k = 0; k < 2; ++k) {
            CModuleData d = ctx.work;
            fill(d, k ? 0x41 : 0);
            PayloadBuffer buf;
            if (tables.BuildItemPayload(ctx, variant << 16 | c, d, buf) == BuildResult::Built)
              built[k].assign(buf.data().begin(), buf.data().end());
          }
          secret = secret || built[0] != built[1];
        }
        if (secret) out.insert(c);
      }
    }
  }
  return out;
}

std::string ListText(const std::vector<uint16_t>& codes) {
  std::string s;
  char b[12];
  for (uint16_t c : codes) {
    std::snprintf(b, sizeof b, "0x%04X, ", c);
    s += b;
  }
  if (!s.empty()) s.pop_back();
  return s;
}

// The dump's list is exactly what the tables give: no secret item missing,
// none left over from an item that is gone.
TEST(DumpSecrets, TheDumpHidesExactlyTheItemsThatCarryAPasswordOrAKey) {
  std::set<uint16_t> derived = SecondGenerationSecrets();
  const std::set<uint16_t> first = FirstGenerationSecrets();
  derived.insert(first.begin(), first.end());
  const std::vector<uint16_t> want(derived.begin(), derived.end());
  const auto have = linkhelp::CDumpLog::SecretCommands();
  const std::vector<uint16_t> listed(have.begin(), have.end());
  if (std::getenv("VELMORA_WRITE_GOLDEN") && listed != want) {
    std::ifstream in(DUMP_SECRETS_LIST);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    text = text.substr(0, text.find("\n0x") + 1) + ListText(want) + "\n";
    std::ofstream(DUMP_SECRETS_LIST, std::ios::binary) << text;
    ADD_FAILURE() << DUMP_SECRETS_LIST << " rewritten; build again";
  }
  EXPECT_EQ(ListText(listed), ListText(want)) << "run with VELMORA_WRITE_GOLDEN=1 to rewrite " << DUMP_SECRETS_LIST;
  // What the record layouts name as password and key items: the instrument
  // password, the advanced password, the cellular settings (APN, user,
  // password) and the Wi-Fi settings with their key, read and written.
  for (uint16_t c : {0x605C, 0x605D, 0x6078, 0x6079, 0x20A3, 0x7461, 0x7460})
    EXPECT_TRUE(derived.count(c)) << std::hex << c;
  EXPECT_TRUE(first.count(0x605C) && first.count(0x605D)) << "the first generation's password";
  // A plain setting stays readable in the dump.
  for (uint16_t c : {0x2054, 0x2254, 0x2042, 0x7465, 0x7464}) EXPECT_FALSE(derived.count(c)) << std::hex << c;
}

// Each entry of the dump's list with its partner: the get that reads it
// back and the set that writes it, as the simulated instrument pairs them
// (0 where the item has none).
struct SecretItem {
  uint16_t get, set;
  const char* secret;  // what the instrument keeps, as text, or null
};
const SecretItem kSecretItems[] = {
    {0x605C, 0x605D, nullptr},
    {0x6078, 0x6079, nullptr},
    {0x7461, 0x7460, "secretkey1"},
    {0x20A3, 0, "pass"},
};

const SecretItem* ItemOf(uint16_t code) {
  for (const SecretItem& i : kSecretItems)
    if (i.get == code || i.set == code) return &i;
  return nullptr;
}

std::string Hex(std::string_view bytes) {
  std::string out;
  char b[4];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02X ", c);
    out += b;
  }
  return out;
}

// The frames of one direction in a dump file: code and payload tokens.
struct DumpFrame {
  uint16_t code;
  std::vector<std::string> payload;
};
std::vector<DumpFrame> FramesOf(const std::string& dump, const char* arrow) {
  std::vector<std::string> tokens;
  std::istringstream lines(dump);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find(arrow);
    if (at == std::string::npos) continue;
    std::istringstream t(line.substr(at + 4));
    for (std::string tok; t >> tok;) tokens.push_back(tok);
  }
  std::vector<DumpFrame> out;
  for (size_t i = 0; i + 18 <= tokens.size(); ++i) {
    if (tokens[i] != "A5" || tokens[i + 1] != "5A") continue;
    auto byte = [&](size_t k) { return static_cast<uint16_t>(std::stoi(tokens[i + k], nullptr, 16)); };
    const uint16_t code = static_cast<uint16_t>(byte(4) | byte(5) << 8);
    const size_t length = static_cast<size_t>(byte(14) | byte(15) << 8);
    if (i + 18 + length + 2 > tokens.size()) break;
    out.push_back({code, std::vector<std::string>(tokens.begin() + static_cast<long>(i) + 18,
                                                  tokens.begin() + static_cast<long>(i + 18 + length + 2))});
    i += 17 + length + 2;
  }
  return out;
}

// Every per-link dump under a data folder, joined; each file the user's
// alone.
std::string DumpsUnder(const fs::path& dir) {
  std::string all;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.size() < 9 || name.compare(name.size() - 9, 9, "_dump.txt") != 0) continue;
    struct stat st {};
    EXPECT_EQ(::stat(e.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    std::ifstream in(e.path(), std::ios::binary);
    all.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return all;
}

// A Set (when the item has one, with `written`) and a Get of the item over
// COM7 with the dump on: the instrument answers the Get with what was set
// (or, for an item without a Set, with its secret text), and the dump keeps
// each frame's head and shows no byte of either payload.
void SetAndGetWithTheDumpOn(const fs::path& dataDir, const DxbHeader& header, const SecretItem& item,
                            const std::string& written) {
  {
    CDeviceLink link;
    link.SetDxbHeader(header);
    ASSERT_EQ(0, link.OpenDevice(nullptr, 1, 1));
    uint16_t replyCode = 0;
    uint8_t* reply = nullptr;
    int length = 0;
    if (item.set) {
      ASSERT_TRUE(link.SendAndRecv(0, item.set, written.data(), static_cast<int>(written.size()), &replyCode, &reply,
                                   &length, 3));
      EXPECT_EQ(replyCode, item.set + 0x100);
    }
    ASSERT_TRUE(link.SendAndRecv(0, item.get, nullptr, 0, &replyCode, &reply, &length, 3));
    ASSERT_EQ(replyCode, item.get + 0x100);
    ASSERT_GT(length, 0);
    const std::string got(reinterpret_cast<char*>(reply), static_cast<size_t>(length));
    if (item.set) EXPECT_EQ(got, written) << "the instrument keeps what was set";
    else if (item.secret) EXPECT_NE(got.find(item.secret), std::string::npos);
    link.CloseDevice();
  }
  const std::string dump = DumpsUnder(dataDir);
  ASSERT_FALSE(dump.empty()) << "the dump is on";
  auto hidden = [](const DumpFrame& f) {
    return std::all_of(f.payload.begin(), f.payload.end(), [](const std::string& t) { return t == "**"; });
  };
  int sets = 0, replies = 0;
  // The revision query ahead of each command carries the code too, with
  // no payload.
  for (const DumpFrame& f : FramesOf(dump, " >> "))
    if (item.set && f.code == item.set && f.payload.size() > 2) {
      ++sets;
      EXPECT_TRUE(hidden(f)) << "the set's payload";
    }
  for (const DumpFrame& f : FramesOf(dump, " << "))
    if (f.code == item.get + 0x100) {
      ++replies;
      EXPECT_TRUE(hidden(f)) << "the reply's payload";
    }
  EXPECT_EQ(sets, item.set ? 1 : 0) << dump;
  EXPECT_GE(replies, 1) << dump;
  if (item.secret) {
    EXPECT_EQ(dump.find(Hex(item.secret)), std::string::npos);
    EXPECT_EQ(dump.find(Hex(std::string(std::strlen(item.secret), 'Q'))), std::string::npos);
  }
}

// COM7 mapped to the simulator's pty, and the link header of the node.
DxbHeader Com7(const std::string& pty, const velsim::Node& node) {
  std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty << "\r\n";
  DxbHeader header{};
  header.transport = DXB_TRANSPORT_SERIAL;
  header.serialPort = 7;
  header.baudRate = 115200;
  header.version = node.version;
  header.address1 = node.address1;
  header.address2 = node.address2;
  return header;
}

class SecretOverTheLink : public ::testing::TestWithParam<uint16_t> {
protected:
  void SetUp() override {
    dir = velmora::makeTempFolder("dump-secrets").value();
    setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
    sim.Populate(3);
    pty = std::make_unique<velsim::PtyTransport>(node);
    ASSERT_TRUE(pty->ok());
    header = Com7(pty->slavePath(), *node);
  }
  void TearDown() override {
    pty.reset();
    fs::remove_all(dir);
  }

  fs::path dir;
  std::shared_ptr<velsim::Node> node = std::make_shared<velsim::Node>();
  velsim::cfgpro::ConfigInstrument sim{node};
  std::unique_ptr<velsim::PtyTransport> pty;
  DxbHeader header{};
};

// Each entry of the dump's list, its item set to a secret of ours.
TEST_P(SecretOverTheLink, SetAndGetLeaveNoSecretInTheDump) {
  const uint16_t entry = GetParam();
  const SecretItem* item = ItemOf(entry);
  ASSERT_NE(item, nullptr) << "no Set/Get known for the dump's entry 0x" << std::hex << entry;
  std::string written;
  if (item->set) {
    ASSERT_TRUE(sim.items.count(item->get));
    written.assign(sim.items[item->get].begin(), sim.items[item->get].end());
    if (item->secret) {
      const size_t at = written.find(item->secret);
      ASSERT_NE(at, std::string::npos);
      written.replace(at, std::strlen(item->secret), std::string(std::strlen(item->secret), 'Q'));
    } else {
      written = std::string("\x5A\xC3", 2);
    }
  }
  SetAndGetWithTheDumpOn(dir, header, *item, written);
  if (item->set) {
    ASSERT_FALSE(sim.writes[item->set].empty());
    const velsim::Bytes& kept = sim.writes[item->set].back();
    EXPECT_EQ(std::string(kept.begin(), kept.end()), written) << "what the instrument stored";
  }
}

#ifdef VELSIM_PROGRAM
// The simulator program as a user starts it (`velsim --pty` and the
// instrument's switch, its own defaults otherwise): the instrument password
// of either generation set and read back, and the cellular settings read,
// with the dump on.
TEST(DumpSecretsWithVelsim, PasswordsAndTheCellularSettingsStayOutOfTheDump) {
  struct Case {
    std::vector<std::string> args;
    SecretItem item;
    std::string written;
  } cases[] = {
      {{"--pty", "--config-instrument"}, {0x605C, 0x605D, nullptr}, std::string("\x5A\xC3", 2)},
      {{"--pty", "--config-instrument"}, {0x20A3, 0, "pass"}, ""},
      {{"--pty", "--first-gen", "0x42"}, {0x605C, 0x605D, nullptr}, std::string("\x27\x0F", 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const fs::path dir = velmora::makeTempFolder("dump-velsim").value();
    setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
    {
      velmora::testsupport::PipedProgram velsim(VELSIM_PROGRAM, c.args);
      ASSERT_FALSE(velsim.FirstLine().empty()) << "the pty's path";
      SetAndGetWithTheDumpOn(dir, Com7(velsim.FirstLine(), velsim::Node{}), c.item, c.written);
    }
    fs::remove_all(dir);
  }
}
#endif

INSTANTIATE_TEST_SUITE_P(EveryEntry, SecretOverTheLink,
                         ::testing::ValuesIn(linkhelp::CDumpLog::SecretCommands().begin(),
                                             linkhelp::CDumpLog::SecretCommands().end()),
                         [](const ::testing::TestParamInfo<uint16_t>& i) {
                           char b[8];
                           std::snprintf(b, sizeof b, "x%04X", i.param);
                           return std::string(b);
                         });

}  // namespace
