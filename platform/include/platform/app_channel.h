#pragma once
// A per-user channel to a running program, found by a fixed name: the way one
// program of the suite brings another forward and hands it a request. The
// receiving program listens on a local socket named after the program's
// identifier in the user's runtime folder; a sender posts small messages
// (a number and two parameters) to it. Only processes of the same user are
// heard.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace velmora {

struct AppMessage {
  uint32_t message = 0;
  uint64_t wParam = 0;
  uint64_t lParam = 0;
};

// Where the channel of that name lives: $XDG_RUNTIME_DIR, else the common
// data folder, followed by the name and ".sock". The name is sanitised.
std::filesystem::path appChannelPath(std::string_view name);

// Listens while it exists; messages are handed to the callback on the
// channel's own thread.
class AppChannelServer {
public:
  using Handler = std::function<void(const AppMessage&)>;
  // nullopt when the channel cannot be made (another live listener holds the
  // name, or the folder is not usable).
  static std::unique_ptr<AppChannelServer> listen(std::string_view name, Handler handler);
  ~AppChannelServer();
  AppChannelServer(const AppChannelServer&) = delete;
  AppChannelServer& operator=(const AppChannelServer&) = delete;

private:
  struct Impl;
  explicit AppChannelServer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// True when a listener of that name exists (the "window is found").
bool appChannelExists(std::string_view name);
// Sends the messages in order to the listener; false when none listens.
bool postAppMessages(std::string_view name, const AppMessage* messages, size_t count);

}  // namespace velmora
