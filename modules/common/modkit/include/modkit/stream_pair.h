#pragma once
// Saving and loading a module's payload as the stream pair of its storage:
// S1 = 32-bit little-endian length + LZARI stream of the payload, S2 =
// version byte + MD5 of that LZARI stream, and for the datalog storage a
// third stream TIME (length + LZARI stream of the time image).
//
// A save builds every image before the file is touched and writes them with
// one commit, so a failure leaves the project file as it was. A load reads
// every stream whole, checks it, and hands the images to a fresh model; only
// when all of it parsed is the module told to take the fresh model over.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "corehelp/input_module_data.h"

namespace modkit {

// The result codes of LoadData and SaveData.
constexpr int kModuleDataOk = 0;
constexpr int kModuleDataFailed = 0xFFFD;

// The version byte S2 is written with; loads accept 0 and 1.
constexpr uint8_t kStreamPairVersion = 1;

struct StreamPairLayout {
  const char* storage;
  bool hasTime;  // a TIME stream beside S1 and S2
};
inline constexpr StreamPairLayout kDatalogStreams{"DATALOG", true};
inline constexpr StreamPairLayout kCaliReportStreams{"CALI_REPORT", false};

struct StreamPairSave {
  // The payload image of S1; false when the model cannot give one.
  std::function<bool(std::vector<uint8_t>& image)> modelImage;
  // The time image (layouts with TIME only).
  std::function<bool(std::vector<uint8_t>& image)> timeImage;
};

struct StreamPairLoad {
  // Parse the payload into a fresh model; false when it does not parse.
  std::function<bool(std::span<const uint8_t> image)> loadModel;
  // Parse the time image into the same fresh model (called only when the
  // storage holds a TIME stream); false when it does not parse.
  std::function<bool(std::span<const uint8_t> image)> loadTime;
  // Everything parsed: the fresh model replaces the module's one.
  std::function<void()> commit;
};

// With hasData clear nothing is written and the result is success. why (when
// given) says what failed.
int SaveStreamPair(const std::filesystem::path& path, const InputModuleData* record, const StreamPairLayout& layout,
                   bool hasData, const StreamPairSave& save, std::string* why = nullptr);

int LoadStreamPair(const std::filesystem::path& path, const InputModuleData* record, const StreamPairLayout& layout,
                   const StreamPairLoad& load, std::string* why = nullptr);

// The two stream images of a payload: S1 without its length prefix (the
// LZARI stream) and the 17-byte S2.
bool BuildStreamPair(const std::vector<uint8_t>& payload, std::vector<uint8_t>& s1, std::vector<uint8_t>& s2);
// Checks S2 against S1 (without its prefix) and unpacks S1's payload.
bool OpenStreamPair(const std::vector<uint8_t>& s1, const std::vector<uint8_t>& s2, std::vector<uint8_t>& payload,
                    std::string* why = nullptr);

}  // namespace modkit
