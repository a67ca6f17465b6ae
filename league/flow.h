// Files queued for another board the way the mailer (binkd, in its BinkleyTerm-style
// outbound) expects them: a flow file named by the node ("00010064.flo") listing each file as
// "^" + its absolute path (sent, then deleted by the mailer), changed only while holding the
// node's busy flag ("00010064.bsy"), which the mailer holds too while it talks to the node.
#pragma once

#include <memory>
#include <string>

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

// A node's busy flag, held by this process until destroyed.
class BusyFlag {
 public:
  // Takes the flag, waiting at most `patience` seconds while another holds it (the mailer, in
  // a session with the node). A flag left by a dvs that is no longer running (or by this one,
  // when it could not remove it) is taken over.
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

// Adds "^" + `path` to the flow file (made when missing) unless it lists it already, without
// waiting for the disk (Files::sync_all does, for many at once). Hold the node's busy flag.
// Throws FileFailure.
void attach_to_flow(const std::string& flow, const std::string& path);

}  // namespace dvs
