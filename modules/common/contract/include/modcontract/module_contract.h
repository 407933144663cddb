#pragma once
// What the host and its module plug-ins share: the ten C exports every module
// library carries, the small ModuleInfo record a module fills, and the private
// message numbers that pass between host and module windows. The instrument
// record InputModuleData and its parts live in corehelp's headers.
#include <cstdint>

#include "corehelp/dxb_header.h"
#include "corehelp/input_module_data.h"
#include "corehelp/web_https_settings.h"
#include "modkit/module_messages.h"

struct ModuleInfo {
  uint32_t hasProjectData = 0;  // 1: the host calls SaveData and LoadData
  char16_t name[30] = {};       // caption of the module's button
};

extern "C" {
using InitModuleFn = int (*)(const InputModuleData* data, QWidget** window);
using UninitModuleFn = int (*)();
using GetModuleInfoFn = int (*)(ModuleInfo* info);
using ProvidePwMaskFn = int (*)(int mask);
using SaveDataFn = int (*)(const char16_t* projectPath);
using LoadDataFn = int (*)(const char16_t* projectPath);
using DownloadDataFn = int (*)();
using UploadDataFn = int (*)();
using AboutToShowFn = int (*)();
using SetModuleParameterFn = int (*)(const DxbHeader* header);
}

namespace modcontract {

// The exports in the order the host binds them.
inline constexpr const char* kModuleExportNames[10] = {
    "InitModule", "UninitModule", "GetModuleInfo", "ProvidePwMask", "SaveData",
    "LoadData",   "DownloadData", "UploadData",    "AboutToShow",   "SetModuleParameter"};

// Private messages; the numbers shared with the modules come from the kit.
enum HostMessage : uint32_t {
  WM_HOST_AFTER_CREATE = 2034,
  WM_MODULE_PRINT = modkit::WM_MODULE_PRINT,
  WM_HOST_UPDATE_FOUND = 2225,
  WM_DETECT_FOUND = 2324,
  WM_DETECT_NONE = 2325,
  WM_HOST_INSTRUMENT_READY = 2424,
  WM_HOST_USER_CHANGED = 2425,
  WM_HOST_RECONNECT = 2426,
  WM_HOST_RUN_WAITING = modkit::WM_HOST_RUN_WAITING,
  WM_HOST_END_WAITING = modkit::WM_HOST_END_WAITING,
  WM_FLEET_UPLOAD_PROGRESS = modkit::WM_FLEET_UPLOAD_PROGRESS,
  WM_HOST_LOAD_MODULES = 2524,
  WM_LOCATE_RESULT = 2524,
  WM_HOST_SAVE_PROJECT = 2525,
  WM_HOST_RELOAD_MODULES = 2526,
  WM_HOST_CONTENT_MODIFIED = modkit::WM_HOST_CONTENT_MODIFIED,
  WM_HOST_GET_INSTRUMENT_NAME = 2669,
  WM_HOST_GET_MODEL_NAME = 2670,
  WM_WAIT_DIALOG_CLOSE = 2874,
};
// The system's size message, which the main window passes on to every
// bound module window: wParam one of the size kinds, lParam the main
// window's client width (low 16 bits) and height (high 16 bits), or both 0
// when the host only re-arranged its own children.
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uintptr_t SIZE_RESTORED = 0;
constexpr uintptr_t SIZE_MINIMIZED = 1;
constexpr uintptr_t SIZE_MAXIMIZED = 2;
constexpr uintptr_t kSaveThenExit = 0xFEFEFEFE;
constexpr uintptr_t kSaveThenClose = 0xFEFEFEFA;

}  // namespace modcontract
