/*
 * Two paths lead into the simulators. Command offers each code to the instrument records and then
 * to the remote-test station, while SendAndRecv3 goes to the station files, on which the
 * remote-test station is also built. Both simulators behind Command act on the same node, so a
 * mode set through EnterRunningMode is there for the next command. Tests steer a run through the
 * two hooks, the stop sources and the preset results, then read the recorded commands, opens,
 * modes and counts.
 */
#pragma once
// A link that answers the runs' commands in-process from the simulator's
// instrument records, remote-test station and station files, on a clock
// that only its waits move. The same device logic as over a port, without
// the port: for table tests and the fuzzers.
#include <chrono>
#include <functional>
#include <map>
#include <stop_token>

#include "calreport/download.h"
#include "remote_test_station.h"
#include "station_files.h"
#include "datalog_sim/datalog_sim.h"

namespace calreport::testing {

class ScriptedLink : public CalLink, public station::StationLink {
public:
  ScriptedLink() : remote(files) {
    // The lambda keeps this object's address, so the link must stay where it was built; a copy's
    // station would still read the first link's clock.
    remote.now = [this] { return clock; };
    node.mode = 1;
  }

  // CalLink
  int Command(uint16_t code, std::span<const uint8_t> payload, int, std::vector<uint8_t>& reply) override {
    commands.push_back(code);
    // Runs after the code is recorded but before a simulator sees it, so a test can change the
    // node or request a stop at an exact command.
    if (beforeCommand) beforeCommand(code);
    velsim::Bytes p(payload.begin(), payload.end());
    std::optional<velsim::Reply> r = records.handle(node, code, p);
    // The station is asked only when the records have no reply at all; a reply of another kind
    // than Payload ends the search and becomes LINK_ERR_NO_ANSWER with an empty reply.
    if (!r) r = remote.handle(node, code, p);
    reply.clear();
    if (!r || r->kind != velsim::Reply::Kind::Payload) return LINK_ERR_NO_ANSWER;
    reply = r->payload;
    return 0;
  }
  station::StationLink& Station() override { return *this; }
  int Open(bool toInstrument) override {
    opens.push_back(toInstrument);
    return openResult;
  }
  void Close() override { ++closes; }
  int CompareSerial(const char*) override { return serialResult; }
  int GetRunningMode(uint32_t& mode) override {
    // Goes straight to the station, so this query neither appears in commands nor triggers
    // beforeCommand.
    auto r = remote.handle(node, 0x2085, {});
    if (!r || r->kind != velsim::Reply::Kind::Payload || r->payload.empty()) return LINK_ERR_NO_ANSWER;
    mode = r->payload[0];
    return 0;
  }
  int EnterRunningMode(uint8_t mode) override {
    modes.push_back(mode);
    node.mode = mode;
    return 0;
  }
  void SetManualTotalTimeout(uint32_t) override {}
  // An abort also counts as a stop, but a stop is not an abort, and StopToken follows the abort
  // alone.
  bool Stopped() override { return stop.stop_requested() || abort.stop_requested(); }
  bool Aborted() override { return abort.stop_requested(); }
  std::stop_token StopToken() override { return abort.get_token(); }
  // A stop shortens a wait to a tenth of it; the station's clock still moves.
  bool Wait(std::chrono::milliseconds time) override {
    ++waits;
    clock += Stopped() ? time / 10 : time;
    if (afterWait) afterWait();
    // Asked again after the hook: a stop requested inside afterWait is reported by this same wait,
    // although the clock has already moved the full time.
    return Stopped();
  }

  // station::StationLink
  int DetectInstrument(DxbHeader& h, uint8_t) override {
    h.version = 21;
    return 1;
  }
  void ClearBuffer(uint8_t) override {}
  uint8_t GetCommandRevision(uint16_t) override { return 1; }
  bool SendAndRecv3(DxbHeader, uint32_t word, const void* payload, int length, uint32_t* status,
                    const uint8_t** reply, int* replyLength, int) override {
    // The command is the low half of the word: 0x00012085 gives 0x2085.
    const auto code = static_cast<uint16_t>(word & 0xFFFF);
    const auto* p = static_cast<const uint8_t*>(payload);
    auto r = files.handle(code, stationsim::Bytes(p, p + length));
    if (!r) return false;
    // Kept in a member because the caller receives a pointer into it; the bytes hold until the
    // next answered call replaces them.
    last_ = *r;
    *reply = last_.data();
    *replyLength = static_cast<int>(last_.size());
    *status = linkReplyCode(code);
    return true;
  }
  void DumpText(std::string_view) override {}

  // Declared before remote, whose constructor takes it: members are built in declaration order.
  stationsim::StationFiles files;
  datalogsim::DatalogSim records;
  velsim::Node node{velsim::Node::Kind::Station};
  stationsim::RemoteTestStation remote;
  std::stop_source stop;
  std::stop_source abort;  // the module's unload
  std::chrono::steady_clock::time_point clock{};
  std::function<void(uint16_t)> beforeCommand;
  std::function<void()> afterWait;
  int openResult = 0, serialResult = 0;
  std::vector<uint16_t> commands;
  std::vector<bool> opens;
  std::vector<uint8_t> modes;
  int closes = 0, waits = 0;

private:
  stationsim::Bytes last_;
};

}  // namespace calreport::testing
