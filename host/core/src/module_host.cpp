/*
 * Loads plug-in libraries into a fixed set of slots and drives them through ten exported
 * functions. LoadModules empties the slots, then opens each suitable entry and passes it to
 * BindModuleExports, which resolves the exports, creates a button and initialises the module. The
 * remaining calls walk the slots to show, save or configure what was loaded. Unloading goes
 * through FreeSlot, which undoes these steps.
 */
#include "hostcore/module_host.h"

#include <dlfcn.h>

namespace hostcore {

// A ui given by the caller must outlive this object, because the destructor still uses it to
// remove buttons.
ModuleHost::ModuleHost(std::filesystem::path pluginFolder, ModuleHostUi* ui)
    : pluginFolder_(std::move(pluginFolder)), ui_(ui ? ui : &defaultUi_) {}

ModuleHost::~ModuleHost() { UnloadAllModules(); }

// All or nothing, except for entries with ContinueOnFailed set to 1: any other failure unloads the
// modules already loaded and returns false, with the reason left in messages_. Entries not meant
// for the placement are skipped silently, so true can also mean that nothing was loaded.
bool ModuleHost::LoadModules(const std::vector<ModuleLookupEntry>& entries, const InputModuleData& record,
                             StationPlacement placement) {
  UnloadAllModules();
  messages_.clear();
  for (const auto& entry : entries) {
    if (placement == StationPlacement::InCradle && !entry.OnlineAvailable) continue;
    if (placement == StationPlacement::NotInCradle && !entry.OfflineAvailable) continue;
    if (!IsBareLibraryName(entry.dllName)) {
      messages_.push_back(entry.dllName + ": refused, not a plain file name");
      if (entry.ContinueOnFailed == 1) continue;
      UnloadAllModules();
      return false;
    }
    auto path = pluginFolder_ / entry.dllName;
    // A freed module stays mapped: events and queued calls it posted (their
    // vtables and code live in the module) may still wait in the event loop
    // when the host frees it, and deleting or running one must not jump into
    // unmapped memory. A module loaded again starts in InitModule, not from
    // fresh static data.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!library) {
      const char* why = dlerror();
      messages_.push_back(entry.dllName + ": cannot be loaded: " + (why ? why : "?"));
      if (entry.ContinueOnFailed == 1) continue;
      UnloadAllModules();
      return false;
    }
    if (BindModuleExports(record, library, entry.dllName)) {
      ui_->Repaint();
      continue;
    }
    if (entry.ContinueOnFailed == 1) {
      // The failed module may already occupy a slot with a button, so it is released through the
      // slot rather than by a bare dlclose.
      UnloadModule(library);
      continue;
    }
    UnloadAllModules();
    return false;
  }
  modulesLoaded_ = true;
  return true;
}

// On failure after a slot is taken, the slot stays filled and the caller must unload it. Without a
// free slot the library is closed here, since no slot would remember it.
bool ModuleHost::BindModuleExports(const InputModuleData& recordIn, void* library, const std::string& fileName) {
  int index = -1;
  for (int i = 0; i < static_cast<int>(kMaxModules); ++i)
    if (!slots_[i].moduleWindow && !slots_[i].module) {
      index = i;
      break;
    }
  if (index < 0) {
    messages_.push_back(fileName + ": no free module slot");
    dlclose(library);
    return false;
  }
  ModuleSlot& s = slots_[index];
  s.module = library;
  s.fileName = fileName;
  // The order must match kModuleExportNames, because the index alone pairs a name with its
  // pointer.
  void** targets[10] = {
      reinterpret_cast<void**>(&s.InitModule),   reinterpret_cast<void**>(&s.UninitModule),
      reinterpret_cast<void**>(&s.GetModuleInfo), reinterpret_cast<void**>(&s.ProvidePwMask),
      reinterpret_cast<void**>(&s.SaveData),     reinterpret_cast<void**>(&s.LoadData),
      reinterpret_cast<void**>(&s.DownloadData), reinterpret_cast<void**>(&s.UploadData),
      reinterpret_cast<void**>(&s.AboutToShow),  reinterpret_cast<void**>(&s.SetModuleParameter)};
  for (int i = 0; i < 10; ++i) {
    void* fn = dlsym(library, modcontract::kModuleExportNames[i]);
    if (!fn) {
      messages_.push_back(fileName + ": lacks " + modcontract::kModuleExportNames[i]);
      return false;
    }
    *targets[i] = fn;
  }
  ui_->CreateButton(index, library);
  s.hasButton = true;
  // The module gets a private copy, so its changes do not reach the next module. The copy ends
  // with this call; a module must not keep the pointer.
  InputModuleData record = recordIn;
  QWidget* window = nullptr;
  int rc = s.InitModule(&record, &window);
  if (rc != 0) {
    messages_.push_back(fileName + ": InitModule failed with " + std::to_string(rc));
    return false;
  }
  s.moduleWindow = window;
  ModuleInfo info;
  rc = s.GetModuleInfo(&info);
  if (rc != 0) {
    messages_.push_back(fileName + ": GetModuleInfo failed with " + std::to_string(rc));
    return false;
  }
  // Forces an end to the caption, at most 29 characters, even if the module filled the whole
  // array.
  info.name[29] = 0;
  ui_->SetButtonCaption(index, std::u16string(info.name));
  s.hasProjectData = info.hasProjectData;
  return true;
}

// UninitModule must run before dlclose, while the library is still held. It is called whenever its
// pointer was resolved, even if InitModule failed or was never reached.
void ModuleHost::FreeSlot(ModuleSlot& s, int index) {
  if (s.hasButton) ui_->DestroyButton(index);
  if (s.UninitModule) s.UninitModule();
  if (s.module) dlclose(s.module);
  s = ModuleSlot{};
}

void ModuleHost::UnloadAllModules() {
  for (int i = 0; i < static_cast<int>(kMaxModules); ++i)
    if (slots_[i].module) FreeSlot(slots_[i], i);
  for (auto& s : slots_) s = ModuleSlot{};
  modulesLoaded_ = false;
}

void ModuleHost::UnloadModule(void* library) {
  for (int i = 0; i < static_cast<int>(kMaxModules); ++i)
    if (slots_[i].module == library) FreeSlot(slots_[i], i);
}

bool ModuleHost::ShowModule(int slot) {
  if (slot < 0 || slot >= static_cast<int>(kMaxModules) || !slots_[slot].hasButton) return false;
  for (int i = 0; i < static_cast<int>(kMaxModules); ++i)
    if (i != slot && slots_[i].hasButton) ui_->ShowModuleWindow(slots_[i].moduleWindow, false);
  ModuleSlot& s = slots_[slot];
  // Zero means refusal here, while InitModule and SaveData return zero for success. The other
  // windows are already hidden by then and stay so.
  if (!s.AboutToShow || s.AboutToShow() == 0) return false;
  ui_->ShowModuleWindow(s.moduleWindow, true);
  ui_->ModuleShown(slot);
  return true;
}

QWidget* ModuleHost::GetActiveModuleWindow() const {
  for (const auto& s : slots_)
    if (s.hasButton && s.moduleWindow && ui_->IsModuleWindowVisible(s.moduleWindow)) return s.moduleWindow;
  return nullptr;
}

bool ModuleHost::SaveModules(const std::u16string& projectPath) {
  bool ok = true;
  for (auto& s : slots_)
    if (s.module && s.hasProjectData && s.SaveData) ok = (s.SaveData(projectPath.c_str()) == 0) && ok;
  return ok;
}

void ModuleHost::LoadModulesData(const std::u16string& projectPath) {
  for (auto& s : slots_)
    if (s.module && s.hasProjectData && s.LoadData) s.LoadData(projectPath.c_str());
}

void ModuleHost::SetModuleParameterAll(const DxbHeader& header) {
  for (auto& s : slots_)
    if (s.module && s.SetModuleParameter) {
      DxbHeader copy = header;  // each module gets its own copy
      s.SetModuleParameter(&copy);
    }
}

bool ModuleHost::HasProjectData() const {
  if (!modulesLoaded_) return false;
  for (const auto& s : slots_)
    if (s.module && s.hasProjectData) return true;
  return false;
}

}  // namespace hostcore
