#pragma once
// The texts of the messages the main window shows: rejected entries and the
// results of instrument operations. Language texts are outside input: each
// fills only the conversions its key expects, typed, and any other "%" shows
// as written.
#include <filesystem>
#include <optional>
#include <string>

#include "cfgpro/control_manager.h"

namespace cfgpro {

// Messages the item checks and instrument operations post to the main window.
inline constexpr unsigned kMsgItemRangeError = 2625;
inline constexpr unsigned kMsgItemSelectOne = 2626;
inline constexpr unsigned kMsgItemInputError = 2628;
inline constexpr unsigned kMsgItemTextFormat = 2629;
inline constexpr unsigned kMsgItemRangeNotice = 2630;
inline constexpr unsigned kMsgItemInvalidSerial = 2632;
inline constexpr unsigned kMsgItemNotEqual = 2633;

// Result codes of instrument operations with a text of their own.
inline constexpr int kResultSnIncorrect = 516;
inline constexpr int kResultRecvData = 517;
inline constexpr int kResultStopByUser = 518;
inline constexpr int kResultInstrIdIncorrect = 528;
inline constexpr int kResultCommunicationMode = 530;
inline constexpr int kResultCannotOpenCom = 769;
inline constexpr int kResultCannotCommunicate = 770;

// The texts of section "main" the module shows, each with its compiled-in
// default. Read() cuts each to its buffer length.
struct ModuleTexts {
  std::string modulename = "Setup";
  std::string msgboxPrompt = "PROMPT";
  std::string msgboxError = "ERROR";
  std::string msgboxInformation = "INFORMATION";
  std::string errSnIncorrect = "SN is incorrect. Please redetect the instrument.";
  std::string errRecvData = "Data received from the instrument is incorrect.";
  std::string errStopByUser = "Stopped by user.";
  std::string errCannotOpenCom = "Cannot open COM Port.";
  std::string errCannotCommunicate = "Cannot communicate with the instrument.";
  std::string promptContinueUpload = "Do you want to upload all configuration to the instrument?";
  std::string errInstrIdIncorrect = "Instrument ID is incorrect. Cannot continue.";
  std::string errCommunicationMode = "The communicatiom mode is wrong.";
  std::string errUnknownCode = "Unknown Error(%d).";
  std::string vYes = "Yes";
  std::string vNo = "No";
  // Main window texts.
  std::string exportFailed = "Failed to export configue summary.";
  std::string defComment = "Please expand the node to display the details.";
  std::string model = "Model:";
  std::string sn = "   SN:";
  // Entry messages.
  std::string rangeErr1 = "The value should be between %.3f and %.3f.";
  std::string rangeErr2 = "The value should be an integer between %d and %d.";
  std::string rangeErr3 = "The value should be more than %.3f.";
  std::string rangeErr4 = "The value should be an integer more than %d.";
  std::string rangeErr5 = "The value should be less than %.3f.";
  std::string rangeErr6 = "The value should be an integer less than %d.";
  std::string rangeFormatError = "The value should be a multiple of %s.";
  std::string formatUserId =
      "The ID must be eight characters in length with first four characters to be alphanumeric and the last four to "
      "be numeric.";
  std::string formatPrintable = "The string must be printable ASCII characters.";
  std::string formatNumeric = "The value must be numeric.";
  std::string mustSelectOne = "Must select one item.";
  std::string rangeLength = "The length of the string must be %d.";
  std::string errUnknown = "Unknown error.";
  std::string msgInvalidIp = "Invalid IP Address!";
  std::string msgInvalidPassword = "Invalid security key!";
  std::string msgInvalidSn = "Invalid serial number!";
  std::string msgNotEqual = "The value should not be %d.";
  std::string msgSensorChanged = "Sensor details updated. Click \"OK\" to restart instrument.";

  static ModuleTexts Read(const std::filesystem::path& langFile, int languageId);
};

enum class MessageIcon { Error, Information, Question };

struct UserMessage {
  std::string text;
  std::string caption;
  MessageIcon icon = MessageIcon::Error;
};

// The box ShowResultMessage shows for a result code; `openProblem`
// (CDeviceLink::OpenProblem) goes on its own line under the texts of a port
// that did not open or an instrument that did not answer.
UserMessage ResultMessage(int code, const ModuleTexts& texts, const std::string& openProblem = {});

// The range message of a rule (2625, or 2630 with notice set); nullopt when
// the rule gives none. A bound's number format comes from the page
// description; one that is not a single floating conversion reads as "%g".
std::optional<std::string> RangeMessage(const RangeDef& rule, bool notice, const ModuleTexts& texts);
// The resolution message: 10^-decimals in the sensor's display format.
std::string ResolutionMessage(int decimals, std::string_view displayFormat, const ModuleTexts& texts);
std::string NotEqualMessage(long long value, const ModuleTexts& texts);
std::string LengthMessage(int length, const ModuleTexts& texts);
// A number in a page description's format ("%.2f", "%g"...); anything else
// formats as "%g". At most 63 characters.
std::string FormatBound(double value, std::string_view format);

}  // namespace cfgpro
