// The door server's node numbers: node N is held by holding the lock of DVS-nodeN.lck in the
// records folder for the life of the door, so the kernel gives it back however the door ends
// (a kill included) and no table of nodes is ever left to clean.
#pragma once

#include <memory>
#include <string>

#include "host/platform/files.h"

namespace dvs {

// The lock file of node `node`: "DVS-node3.lck".
std::string node_lock_name(int node);

struct HeldNode {
  int node = 0;  // 0: every node up to the limit is busy (or none could be locked)
  std::unique_ptr<FileLock> lock;
  std::string error;  // a node's lock file that could not be used (busy is no error)
};

// Takes the lowest free node from 1 to `nodes` on `files`, without waiting for any.
HeldNode take_node(Files& files, int nodes);

}  // namespace dvs
