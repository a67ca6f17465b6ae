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
      return held;
    }
    // A lock file that cannot be used is passed over, and said if no node is found.
    if (status.error_number() == EWOULDBLOCK)
      ++held.busy;
    else
      held.unusable.push_back(status.text());
  }
  return held;
}

std::string unusable_text(const std::vector<std::string>& unusable) {
  constexpr size_t shown = 3;
  std::string text;
  for (size_t i = 0; i < unusable.size() && i < shown; ++i) text += (i ? "; " : "") + unusable[i];
  if (unusable.size() > shown)
    text += " (and " + std::to_string(unusable.size() - shown) + " more)";
  return text;
}

}  // namespace dvs
