#pragma once
// The module's language texts, read from its language file once per
// language, section and key and kept for as long as the manager lives. The
// documents take their labels through the ReportLabels face of it.
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "calreport/report_builders.h"

namespace calreport {

class CLangManager : public ReportLabels {
public:
  CLangManager(std::filesystem::path path, std::string section, int languageId);
  ~CLangManager() override = default;

  void SetSection(std::string_view section) { section_ = section; }
  const std::string& Section() const { return section_; }
  // The text of key in the current section. A key the file lacks gives the
  // caller's default each time: another caller may ask with another default,
  // and the first one must not stick for everybody.
  std::string GetText(std::string_view key, std::string_view defaultText);
  std::string Text(std::string_view section, std::string_view key, std::string_view defaultText) override;

  const std::filesystem::path& Path() const { return path_; }
  // How often the file was read, for the checks that it is read once.
  size_t FileReads() const { return reads_; }

private:
  std::filesystem::path path_;
  std::string section_;
  int languageId_;
  // Per language id 0 and 1: nullopt remembers a key the file lacks.
  std::map<std::string, std::optional<std::string>, std::less<>> cache_[2];
  size_t reads_ = 0;
};

}  // namespace calreport
