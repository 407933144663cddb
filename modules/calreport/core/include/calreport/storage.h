#pragma once
// The module's storage "CALI_REPORT" in the project file (streams S1 and S2
// of the kit's stream pair), and the notices the model gives the windows.
#include <filesystem>

#include "calreport/records.h"
#include "corehelp/input_module_data.h"

namespace calreport {

// What the model and its workers tell the windows. The UI posts each as its
// window message; a null notifier is allowed everywhere and tells no one.
class ModelNotifier {
public:
  virtual ~ModelNotifier() = default;
  // WM_MODULE_DATA_CHANGED (1155) to the module main window: refill the list.
  virtual void DataChanged() = 0;
  // WM_HOST_CONTENT_MODIFIED (2668) to the host main window: project modified.
  virtual void ContentModified() = 0;
};

// SaveData: 0, or 0xFFFD when the file, storage or a stream could not be
// written. Nothing is written while the kept set is not modified.
int SaveModuleData(const std::filesystem::path& project, const InputModuleData* record, const CModuleData& kept);
// LoadData: 0 when the storage was read and parsed (kept set replaced,
// modified, DataChanged told); 0xFFFD when anything is missing, damaged or
// of a later version, and the kept set keeps its records.
int LoadModuleData(const std::filesystem::path& project, const InputModuleData* record, CModuleData& kept,
                   ModelNotifier* notifier);

}  // namespace calreport
