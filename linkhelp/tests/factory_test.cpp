// Making a Device object the way a client does: by ProgID, through the
// library loaded at run time. This program does not link the library.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "linkhelp/device_client.h"

using namespace linkhelp;

namespace {

TEST(DeviceByProgId, BothProgIdsMakeADevice) {
  for (const char* progId : {"Linkhelp.DeviceVEL2", "Linkhelp.DeviceVEL2.1", "linkhelp.devicevel2"}) {
    IDevice* device = nullptr;
    ASSERT_EQ(CreateDeviceByProgId(progId, &device), S_OK) << progId;
    ASSERT_NE(device, nullptr);
    IServer* server = nullptr;
    ASSERT_EQ(device->QueryInterface(IID_IServer, reinterpret_cast<void**>(&server)), S_OK);
    uint32_t count = 5;
    EXPECT_EQ(server->GetTcpClientCount(9800, &count), S_FALSE);
    server->Release();
    uint8_t buf[4];
    long n = 7;
    EXPECT_EQ(device->ReadBytes(4, 0, buf, &n), S_OK);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(device->Release(), 0u);
  }
  // The library came in through the loader, not through our own link.
  EXPECT_NE(dlopen("liblinkhelp.so", RTLD_NOW | RTLD_NOLOAD), nullptr);
}

TEST(DeviceByProgId, UnknownProgIdIsNotRegistered) {
  IDevice* device = reinterpret_cast<IDevice*>(1);
  EXPECT_EQ(CreateDeviceByProgId("Linkhelp.Device", &device), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(device, nullptr);
  EXPECT_EQ(CreateDeviceByProgId("Linkhelp.DeviceVEL2", nullptr), E_POINTER);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID("Linkhelp.DeviceVEL2.1", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_Device);
}

TEST(DeviceByProgId, ClassObjectForAnotherClassIsNotAvailable) {
  void* p = nullptr;
  EXPECT_EQ(CoCreateInstance(IID_IDevice, nullptr, IID_IDevice, &p), CLASS_E_CLASSNOTAVAILABLE);
}

}  // namespace
