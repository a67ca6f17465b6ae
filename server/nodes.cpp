#include "server/nodes.h"

#include <cerrno>

namespace dvs {

std::string node_lock_name(int node) {
  return "DVS-node" + std::to_string(node) + ".lck";
}

HeldNode take_node(Files& files, int nodes) {
  HeldNode held;
  for (int node = 1; node <= nodes; ++node) {
    FileStatus status = files.try_lock(node_lock_name(node), held.lock, 0);
    if (status.ok()) {
      held.node = node;
      held.error.clear();
      return held;
    }
    // A lock file that cannot be used is passed over, and said if no node is found.
    if (status.error_number() != EWOULDBLOCK && held.error.empty()) held.error = status.text();
  }
  return held;
}

}  // namespace dvs
