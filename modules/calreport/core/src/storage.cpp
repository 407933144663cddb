/*
 * Saves the kept records to a project as a stream pair and reads them back, with callbacks that
 * build or parse the model image. Loading parses into a temporary first and replaces the kept
 * records at commit.
 */
#include "calreport/storage.h"

#include "modkit/stream_pair.h"

namespace calreport {

int SaveModuleData(const std::filesystem::path& project, const InputModuleData* record, const CModuleData& kept) {
  modkit::StreamPairSave save;
  save.modelImage = [&](std::vector<uint8_t>& image) {
    image = kept.SaveModelStream();
    return true;
  };
  return modkit::SaveStreamPair(project, record, modkit::kCaliReportStreams, kept.modified != 0, save);
}

int LoadModuleData(const std::filesystem::path& project, const InputModuleData* record, CModuleData& kept,
                   ModelNotifier* notifier) {
  std::optional<CModuleData> fresh;
  modkit::StreamPairLoad load;
  load.loadModel = [&](std::span<const uint8_t> image) {
    fresh = ParseModelImage(image);
    return fresh.has_value();
  };
  // May run only after loadModel has returned true, since fresh is dereferenced without a check.
  load.commit = [&] {
    kept.records = std::move(fresh->records);
    kept.modified = 1;
    if (notifier) notifier->DataChanged();
  };
  return modkit::LoadStreamPair(project, record, modkit::kCaliReportStreams, load);
}

}  // namespace calreport
