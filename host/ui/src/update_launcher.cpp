/*
 * Finds the update program by its message channel, starts it from its registered path if the
 * channel is absent, and then posts it a show request and the host's product number. Starting is
 * retried with a wait between tries, and a stop event can end the wait early.
 */
#include "hostui/update_launcher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/app_channel.h"
#include "platform/manual_reset_event.h"
#include "platform/registry_store.h"

extern char** environ;

namespace hostui {

bool SpawnProgram(const std::filesystem::path& exe) {
  const std::string path = exe.string();
  if (path.empty()) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child reads end-of-file on standard input instead of sharing our terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Its own process group, so our terminal's signals do not end it with us.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 makes the child's own pid its group id.
  posix_spawnattr_setpgroup(&attr, 0);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  // The error comes back as the return value, not through errno.
  int rc = posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return false;
  // Reap it from a detached thread so it never lingers as a zombie.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

UpdateLaunchResult StartUpdateProgram(const UpdateLaunchOptions& options) {
  bool found = velmora::appChannelExists(kUpdateProgramId);
  if (!found && options.registry) {
    auto exe = options.registry->getString(std::string(kUpdateProductsKey) + kUpdateProgramId, "ExePath");
    if (exe && !exe->empty()) {
      auto spawn = options.spawn ? options.spawn : SpawnProgram;
      // The result of spawn is not used; the channel appearing is what counts as started.
      for (int i = 0; i < options.attempts && !found; ++i) {
        spawn(*exe);
        // A true wait means the stop event was set. Without an event the thread sleeps, and the
        // comma expression yields false.
        if (options.stop ? options.stop->wait(options.wait) : (std::this_thread::sleep_for(options.wait), false))
          break;  // shutting down
        found = velmora::appChannelExists(kUpdateProgramId);
      }
    }
  }
  // Looks once more, since a stop leaves the loop before its own check.
  if (!found && !velmora::appChannelExists(kUpdateProgramId)) return UpdateLaunchResult::NotFound;
  const velmora::AppMessage messages[] = {{WM_APP_SHOW, 0, 0}, {WM_APP_PRODUCT, kHostProductNumber, 0}};
  return velmora::postAppMessages(kUpdateProgramId, messages, 2) ? UpdateLaunchResult::Signalled
                                                                  : UpdateLaunchResult::NotFound;
}

}  // namespace hostui
