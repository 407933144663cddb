#pragma once
// Loads module libraries with dlopen, binds their ten exports, starts them and
// unloads them again. Ten slots in a fixed order. What a module shows (its
// button, its window) belongs to the UI, which the host reaches through
// ModuleHostUi; the host core itself has no windows.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "modcontract/module_contract.h"
#include "hostcore/module_lookup.h"

namespace hostcore {

// The host speaks the contract's message numbers and export names as its own.
using namespace modcontract;

class ModuleHostUi {
public:
  virtual ~ModuleHostUi() = default;
  // The slot's button: made before InitModule, captioned after GetModuleInfo.
  virtual void CreateButton(int /*slot*/, void* /*library*/) {}
  virtual void SetButtonCaption(int /*slot*/, const std::u16string& /*caption*/) {}
  virtual void DestroyButton(int /*slot*/) {}
  virtual void ShowModuleWindow(QWidget* /*window*/, bool /*show*/) {}
  virtual bool IsModuleWindowVisible(QWidget* /*window*/) { return false; }
  // A module's window was shown by its button: hide the station tree and
  // show the module area.
  virtual void ModuleShown(int /*slot*/) {}
  virtual void Repaint() {}
};

struct ModuleSlot {
  QWidget* moduleWindow = nullptr;
  void* module = nullptr;
  InitModuleFn InitModule = nullptr;
  UninitModuleFn UninitModule = nullptr;
  GetModuleInfoFn GetModuleInfo = nullptr;
  ProvidePwMaskFn ProvidePwMask = nullptr;
  SaveDataFn SaveData = nullptr;
  LoadDataFn LoadData = nullptr;
  DownloadDataFn DownloadData = nullptr;
  UploadDataFn UploadData = nullptr;
  AboutToShowFn AboutToShow = nullptr;
  SetModuleParameterFn SetModuleParameter = nullptr;
  bool hasButton = false;
  uint32_t hasProjectData = 0;
  std::string fileName;
};

// Where an instrument chosen in a station sits, for the availability test.
enum class StationPlacement { None, InCradle, NotInCradle };

class ModuleHost {
public:
  ModuleHost(std::filesystem::path pluginFolder, ModuleHostUi* ui = nullptr);
  ~ModuleHost();
  ModuleHost(const ModuleHost&) = delete;
  ModuleHost& operator=(const ModuleHost&) = delete;

  // Unloads every module, then loads and binds each entry in order. A failing
  // entry stops the whole load (everything unloaded, false) unless it says
  // ContinueOnFailed. With a station that has controller records, an entry
  // is taken only when it is available for where the instrument sits.
  bool LoadModules(const std::vector<ModuleLookupEntry>& entries, const InputModuleData& record,
                   StationPlacement placement = StationPlacement::None);
  bool BindModuleExports(const InputModuleData& record, void* library, const std::string& fileName);
  void UnloadAllModules();
  void UnloadModule(void* library);

  // The button of a slot was pressed: hide the others, ask AboutToShow.
  bool ShowModule(int slot);
  QWidget* GetActiveModuleWindow() const;

  // SaveData for every module with project data, in slot order; false when
  // any of them reports failure (all are still asked).
  bool SaveModules(const std::u16string& projectPath);
  void LoadModulesData(const std::u16string& projectPath);
  void SetModuleParameterAll(const DxbHeader& header);
  bool HasProjectData() const;

  bool modulesLoaded() const { return modulesLoaded_; }
  const std::array<ModuleSlot, kMaxModules>& slots() const { return slots_; }
  // Why the last load failed or what it skipped, for the log.
  const std::vector<std::string>& messages() const { return messages_; }

private:
  void FreeSlot(ModuleSlot& slot, int index);
  std::filesystem::path pluginFolder_;
  ModuleHostUi defaultUi_;
  ModuleHostUi* ui_;
  std::array<ModuleSlot, kMaxModules> slots_{};
  bool modulesLoaded_ = false;
  std::vector<std::string> messages_;
};

}  // namespace hostcore
