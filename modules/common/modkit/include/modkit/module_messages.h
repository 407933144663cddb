#pragma once
// The private message numbers that pass between the host's main window and
// the module windows, and within a module. The host and every module carry
// the same numbers; this is the one list (the plug-in contract re-exports it), kept free
// of any window library so the host's core can include it.
#include <cstdint>

namespace modkit {

// Host main window <-> module windows.
inline constexpr uint32_t WM_MODULE_PRINT = 2135;
inline constexpr uint32_t WM_HOST_RUN_WAITING = 2464;
inline constexpr uint32_t WM_HOST_END_WAITING = 2465;
inline constexpr uint32_t WM_FLEET_UPLOAD_PROGRESS = 2466;
inline constexpr uint32_t WM_HOST_CONTENT_MODIFIED = 2668;

// Within a module: the progress dialog's end, and the module main window's
// own requests.
inline constexpr uint32_t WM_PROCESS_FINISHED = 2525;
inline constexpr uint32_t WM_MODULE_DATA_CHANGED = 1155;
inline constexpr uint32_t WM_MODULE_RENAME_EVENT = 1156;
inline constexpr uint32_t WM_MODULE_RUN_DOWNLOAD = 1157;
inline constexpr uint32_t WM_MODULE_SET_SUMMARY_FONT = 1158;
inline constexpr uint32_t WM_MODULE_EXPORT = 1159;

// WM_FLEET_UPLOAD_PROGRESS's lParam: the step of one send.
inline constexpr uintptr_t kFleetStepRequest = 1;
inline constexpr uintptr_t kFleetStepReply = 2;
inline constexpr uintptr_t kFleetStepResult = 3;

}  // namespace modkit
