#pragma once
// A channel of the helper library on the simulator: the node on a pty
// mapped to COM7 in a private data folder, opened as detection opens it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "corehelp/linkhelp_api.h"
#include "corehelp/shared_files.h"
#include "channel.h"
#include "platform/folders.h"
#include "velsim/transport.h"

namespace velsimtest {

namespace fs = std::filesystem;
using velsim::Node;

class EndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    dir = velmora::makeTempFolder("velsim-e2e").value();
    setenv("VELMORA_DATA_DIR", dir.c_str(), 1);
    inst = std::make_shared<Node>();
  }
  void TearDown() override {
    if (h) Linkhelp_destroy(h);
    pty.reset();
    fs::remove_all(dir);
  }
  // Puts `top` on a pty mapped to COM7 and opens a channel on it.
  void onPty(std::shared_ptr<Node> top) {
    pty = std::make_unique<velsim::PtyTransport>(top);
    ASSERT_TRUE(pty->ok());
    std::ofstream(corehelp::HostSettingsFile()) << "[serial_ports]\r\nCOM7=" << pty->slavePath() << "\r\n";
    h = Linkhelp_create();
    ASSERT_NE(nullptr, h);
  }
  DxbHeader serialHeader(uint8_t version) {
    DxbHeader hd = corehelp::dxbDefault();
    hd.transport = DXB_TRANSPORT_SERIAL;
    hd.serialPort = 7;
    hd.baudRate = 115200;
    hd.version = version;
    return hd;
  }
  // Opens the instrument as detection does: find the version, then open with it.
  void detectAndOpen() {
    Linkhelp_SetDxbHeader(h, serialHeader(0));
    ASSERT_EQ(0, Linkhelp_OpenDevice(h, nullptr, 0, 1));
    DxbHeader hd = serialHeader(0);
    ASSERT_EQ(1, Linkhelp_DetectInstrument(h, &hd, 0));
    EXPECT_EQ(21, hd.version);
    Linkhelp_CloseDevice(h, 0);
    Linkhelp_SetDxbHeader(h, hd);
    ASSERT_EQ(0, Linkhelp_OpenDevice(h, nullptr, 0, 1));
  }
  fs::path dir;
  std::shared_ptr<Node> inst;
  std::unique_ptr<velsim::PtyTransport> pty;
  LinkhelpHandle h = nullptr;
};

}  // namespace velsimtest
