// A program that links velschemas and loads two plug-ins that link it too:
// all three must share one copy of the descriptors (two copies abort at
// load), exchange messages, and shut the runtime down once at the end.
#include <dlfcn.h>

#include <cstdio>
#include <string>

#include "schemas/commondatabase.pb.h"
#include "schemas/iniconfig.pb.h"
#include "schemas/velschemas.h"

namespace {

// Counts failed checks across the run; main turns any non-zero count into exit status 1.
int failures = 0;

// Prints and counts but does not stop, so a failed check leaves the later ones running.
void check(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

// The three function pointers point into the library behind handle, so they may be called only
// until dlclose.
struct Probe {
  void* handle = nullptr;
  const void* (*descriptor)() = nullptr;
  size_t (*encode)(char*, size_t) = nullptr;
  int (*sections)(const char*, size_t) = nullptr;
};

bool load(const char* path, Probe& probe) {
  // RTLD_NOW resolves the plug-in's function references here, so a missing symbol fails the load
  // and not a later call. RTLD_LOCAL keeps the equal export names of the two plug-ins out of the
  // global scope; dlsym on each handle tells them apart.
  probe.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!probe.handle) {
    std::printf("dlopen %s: %s\n", path, dlerror());
    return false;
  }
  probe.descriptor = reinterpret_cast<const void* (*)()>(dlsym(probe.handle, "probe_descriptor"));
  probe.encode = reinterpret_cast<size_t (*)(char*, size_t)>(dlsym(probe.handle, "probe_encode"));
  probe.sections =
      reinterpret_cast<int (*)(const char*, size_t)>(dlsym(probe.handle, "probe_sections"));
  return probe.descriptor && probe.encode && probe.sections;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <plug-in A> <plug-in B>\n", argv[0]);
    return 2;
  }
  {
    // The block ends the life of these messages before shutdown frees the protobuf runtime they
    // depend on.
    message::iniconfig::IniConfig config;
    config.add_section()->set_section_name("fleet");
    config.add_section()->set_section_name("server");
    const std::string iniBytes = velschemas::serializePartial(config);

    Probe probes[2];
    for (int i = 0; i < 2; ++i) {
      check(load(argv[1 + i], probes[i]), std::string("load ") + argv[1 + i]);
      if (!probes[i].handle) return 1;
    }
    const void* own = message::commondatabase::UpdateInstrumentFleetManagementInfo::descriptor();
    const char* names[2] = {"probe-a", "probe-b"};
    for (int i = 0; i < 2; ++i) {
      check(probes[i].descriptor() == own, std::string(names[i]) + " shares the descriptors");
      char buf[512];
      const size_t n = probes[i].encode(buf, sizeof buf);
      message::commondatabase::UpdateInstrumentFleetManagementInfo update;
      std::string error;
      const bool parsed = velschemas::parse(update, std::string_view(buf, n), &error);
      check(parsed, std::string(names[i]) + " writes what the program reads " + error);
      const auto& info = update.instrument_fleet_management_info().common_info();
      // The serial number ties argument order to the build: the first plug-in must have PROBE_NAME
      // "probe-a", the second "probe-b". The product id has its top bit set, so a signed or
      // narrowed copy would not compare equal.
      check(info.serial_number() == names[i] && info.product_id() == 0x80000001u &&
                info.product_name() == "message.commondatabase.UpdateInstrumentFleetManagementInfo",
            std::string(names[i]) + " content and type name");
      check(probes[i].sections(iniBytes.data(), iniBytes.size()) == 2,
            std::string(names[i]) + " reads what the program writes");
    }
    for (auto& p : probes) dlclose(p.handle);
    // The program still works after its plug-ins are gone.
    message::common::CommonResponse reply;
    // Byte 0x08 is the tag of field 1 as a varint and 0x00 its value. The explicit length 2 keeps
    // the zero byte, which would otherwise end the string after one.
    check(velschemas::parse(reply, std::string("\x08\x00", 2)) && reply.error_code() == 0,
          "messages after unloading");
  }
  check(!velschemas::isShutDown(), "not shut down before the end");
  velschemas::shutdown();
  velschemas::shutdown();  // a second call does nothing
  check(velschemas::isShutDown(), "shut down once at the end");
  return failures ? 1 : 0;
}
