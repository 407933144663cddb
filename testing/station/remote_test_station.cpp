/*
 * Answers the requests that start, poll and end a simulated remote test, and the mode read made
 * meanwhile. A start stores the time; status requests measure from it, and the first to find the
 * test time over writes the result list into the station's files. Nothing runs in the background,
 * so progress shows only when a request arrives. One mutex covers the requests and the accessors.
 */
#include "remote_test_station.h"

namespace stationsim {

std::optional<velsim::Reply> RemoteTestStation::handle(velsim::Node& node, uint16_t code, const Bytes& p) {
  std::lock_guard lock(mutex_);
  switch (code) {
    case 0x5008: {
      starts_.push_back(p);
      if (faults.silentStart) return velsim::Reply::silent();
      Bytes out(faults.shortStartReply ? 11 : 12, 0);
      bool any = false;
      for (size_t k = 0; k < 10 && k < p.size() && k < out.size(); ++k)
        if (p[k]) out[k] = 1, any = true;
      if (any && !faults.shortStartReply) {
        started_ = now();
        finished_ = false;
      }
      return velsim::Reply::ok(out);
    }
    case 0x5009: {
      ++polls_;
      Bytes out(faults.shortStatus ? 39 : 40, 0);
      if (!started_) return velsim::Reply::ok(out);
      // Whole seconds, rounded down: 59.9 s into a 60 s test counts as 59, so 1 s is still
      // reported as left.
      const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now() - *started_);
      if (!faults.neverFinish && elapsed >= testTime) {
        if (!finished_) {
          finished_ = true;
          if (!resultList.empty()) files_.put("Global\\" + resultList + ".lst", resultListFile);
        }
        out[1] = 1;
        // Inserting at byte 14 pushes the rest back: an 11-character name turns 40 bytes into 51.
        out.insert(out.begin() + 14, resultList.begin(), resultList.end());
        out.resize(std::max<size_t>(out.size(), 40));
      } else {
        const auto left = std::max<int64_t>(0, (testTime - elapsed).count());
        out[2] = static_cast<uint8_t>(left >> 8);
        out[3] = static_cast<uint8_t>(left);
      }
      return velsim::Reply::ok(out);
    }
    case 0x500A:
      ended_ = true;
      started_.reset();
      return velsim::Reply::ok();
    case 0x2085:
      // finished_ changes only on a status request, so the mode stays unanswered past the test
      // time until one comes.
      if (faults.failModeRead && started_ && !finished_) return velsim::Reply::silent();
      return velsim::Reply::ok({node.mode});
    default:
      return std::nullopt;
  }
}

void RemoteTestStation::installOn(velsim::Node& node) {
  for (uint16_t code : {0x5008, 0x5009, 0x500A, 0x2085})
    node.registerCommand(code, [this, code](velsim::Node& n, const velsim::Request& r) {
      // The dereference relies on handle having a case for each code in this list.
      return *handle(n, code, r.payload);
    });
}

std::vector<Bytes> RemoteTestStation::starts() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

int RemoteTestStation::statusPolls() const {
  std::lock_guard lock(mutex_);
  return polls_;
}

bool RemoteTestStation::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

}  // namespace stationsim
