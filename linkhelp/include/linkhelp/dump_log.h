#pragma once
// The communication dump log: one text file per link with every byte written
// to and read from the device, each line stamped with the local time as
// "[hh:mm:ss.mmm]" and ended by CR LF. The host uses the same class for the
// collected log of a run (Recreate). The file is the user's alone (0600),
// and the payload of a frame that carries a password or a key is written as
// "**" per byte (see WriteBytes).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace linkhelp {

class CDumpLog {
public:
  enum Direction : int { Written = 1, Read = 2 };
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // The clock is injectable so that a test can pin the time stamps.
  explicit CDumpLog(Clock clock = {});
  CDumpLog(const CDumpLog&) = delete;
  CDumpLog& operator=(const CDumpLog&) = delete;
  ~CDumpLog();

  // Opens the file for appending (created when missing) unless a file is
  // already open, whatever its path. Returns whether a file is open.
  bool Open(const std::u16string& path);
  bool Open(const std::string& utf8Path);
  void Close();
  bool IsOpen() const;

  // One data line: " >> " for written, " << " for read bytes, each byte as
  // "%02X ". Nothing when no file is open or count <= 0. The frames of each
  // direction are followed across calls: a request that sends, or a reply
  // that brings, a password or a key (SecretCommands) has its payload and its frame check
  // (which would give a short payload back) written as "** " per byte; its
  // head, code and length stay readable.
  void WriteBytes(int direction, const uint8_t* bytes, long count);
  // The request codes whose frames are hidden so, ascending: the reads
  // whose reply and the writes whose payload hold a password or a key in the
  // configuration item tables.
  static std::span<const uint16_t> SecretCommands();
  // One text line, the text as it stands.
  void WriteText(std::string_view text);

  // Starts the file afresh holding the local date "yyyy/mm/dd" as its only
  // line, and leaves it closed. Closes any file this log had open.
  bool Recreate(const std::string& utf8Path);

private:
  void stamp(std::string& line) const;
  void emit(const std::string& line);

  // Where a direction's byte stream stands in its frames.
  struct FrameWatch {
    uint8_t head[18] = {};
    int have = 0;        // bytes of a frame head gathered
    uint32_t hide = 0;   // bytes still to hide: payload and frame check
  };
  // Hex of the byte, or "**" while a secret frame's payload passes.
  void dumpByte(FrameWatch& watch, int direction, uint8_t byte, std::string& line);

  Clock clock_;
  FrameWatch watch_[2];
  mutable std::mutex mutex_;
  std::FILE* file_ = nullptr;
};

}  // namespace linkhelp
