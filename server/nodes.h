// The door server's node numbers: node N is held by holding the lock of DVS-nodeN.lck in the
// records folder for the life of the door, so the kernel gives it back however the door ends
// (a kill included) and no table of nodes is ever left to clean.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/platform/files.h"

namespace dvs {

// The lock file of node `node`: "DVS-node3.lck".
std::string node_lock_name(int node);

struct HeldNode {
  int node = 0;  // 0: none could be taken
  std::unique_ptr<FileLock> lock;
  int busy = 0;  // nodes passed over because another door holds them
  // The lock files passed over because they cannot be used, each with its reason ("open
  // DVS-node1.lck: not a regular file (a named pipe)"); busy is no such reason.
  std::vector<std::string> unusable;
};

// Takes the lowest free node from 1 to `nodes` on `files`, without waiting for any.
HeldNode take_node(Files& files, int nodes);

// The reasons of unusable lock files in one line: the first few, and how many more.
std::string unusable_text(const std::vector<std::string>& unusable);

}  // namespace dvs
