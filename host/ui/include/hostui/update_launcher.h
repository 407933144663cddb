#pragma once
// Bringing up the update program: find the running one through its channel,
// or start it from the path its installation recorded, then ask it to come
// forward and to show our product.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/installed_products.h"

namespace velmora {
class ManualResetEvent;
class RegistryStore;
}

namespace hostui {

// The update program's identifier: the name of its channel and of its
// installation key.
inline constexpr const char* kUpdateProgramId = "7E7B9783-99FB-4718-8524-987B7912EAF4";
inline constexpr const char* kUpdateProductsKey = velmora::kInstalledProductsKey;
inline constexpr unsigned WM_APP_SHOW = 32768;     // come forward
inline constexpr unsigned WM_APP_PRODUCT = 32769;  // select product wParam
inline constexpr unsigned kHostProductNumber = 2;

struct UpdateLaunchOptions {
  const velmora::RegistryStore* registry = nullptr;  // where ExePath is read
  const velmora::ManualResetEvent* stop = nullptr;   // ends the waits at shutdown
  int attempts = 10;
  std::chrono::milliseconds wait{1000};
  // Starts a program with no arguments; true when it was started. The
  // default uses posix_spawn.
  std::function<bool(const std::filesystem::path&)> spawn;
};

enum class UpdateLaunchResult { Signalled, NotFound };

// Finds or starts the update program and posts it "come forward" and
// "show product 2". Blocks for at most attempts x wait.
UpdateLaunchResult StartUpdateProgram(const UpdateLaunchOptions& options);

// Starts a program without a shell, detached from our standard streams.
bool SpawnProgram(const std::filesystem::path& exe);

}  // namespace hostui
