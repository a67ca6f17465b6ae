// Files queued for another board the way the mailer (binkd, in its BinkleyTerm-style
// outbound) expects them: a flow file named by the node ("00010064.flo") listing each file as
// "^" + its absolute path (sent, then deleted by the mailer), changed only while holding the
// node's busy flag ("00010064.bsy"), which the mailer holds too while it talks to the node.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "league/address.h"
#include "league/settings.h"

namespace dvs {

// Where things for a node go: its outbound folder, its flow file and its busy flag there.
struct NodeOutbound {
  std::string folder;
  std::string flow;
  std::string busy;
};
NodeOutbound node_outbound(const LeagueSettings& settings, const FtnAddress& node);

// The longest a toss or send holds a busy flag: an older flag of a dvs is stale, and so is one
// dated further ahead of the clock than that.
constexpr double longest_flag_hold = 600;

// The longest a live process leaves its busy flag empty: the mailer writes its number into the
// flag as it makes it, and a dvs never shows its own empty.
constexpr double longest_empty_flag = 5;

// A node's busy flag, held by this process until destroyed. Its content is "dvs PID MOMENT"
// (the process and when it took the flag, "2026-12-16T18:02:25"), there whole from the moment
// the flag has its name (Files::create_new).
class BusyFlag {
 public:
  // Takes the flag, waiting at most `patience` seconds while another holds it (the mailer, in
  // a session with the node). A flag a dvs left is taken over (with a line in the log) when
  // that dvs is no longer running (its number gone, or now another program's), when it is
  // older than `longest_flag_hold` (or dated further ahead), or when this one could not remove
  // it; so is a flag this process has found empty at every look for `longest_empty_flag`.
  // Null, with why, when it is not had in time or cannot be made.
  static std::unique_ptr<BusyFlag> take(const std::string& name, double patience, std::string& why);
  // One try, no waiting: null when another holds it (`busy` set) or it cannot be made.
  static std::unique_ptr<BusyFlag> try_take(const std::string& name, bool& busy, std::string& why);
  ~BusyFlag();
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;

 private:
  explicit BusyFlag(std::string name) : name_(std::move(name)) {}
  std::string name_;
};

// Whether the flow file lists `path` to be sent ("^" + path on a line of its own).
bool flow_lists(const std::string& flow, const std::string& path);

// The files the flow file lists to be sent and deleted ("^" + path), in its order.
std::vector<std::string> flow_listed(const std::string& flow);

// Takes the lines "^" + each of `paths` out of the flow file, leaving every other line as it
// was; the flow file is written anew beside it and renamed into place. Hold the node's busy
// flag. Throws FileFailure.
void unlist_from_flow(const std::string& flow, const std::vector<std::string>& paths);

// Adds "^" + `path` to the flow file (made when missing) unless it lists it already, without
// waiting for the disk (Files::sync_all does, for many at once). Hold the node's busy flag.
// Throws FileFailure.
void attach_to_flow(const std::string& flow, const std::string& path);

}  // namespace dvs
