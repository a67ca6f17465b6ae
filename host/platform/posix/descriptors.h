// The descriptors a door inherits. A board starts its doors with whatever it had open: another
// node's pseudo-terminal master among them, whose hang-up never reaches that node's door while
// this one holds it. The door keeps only what is its own.
#pragma once

#include <string>
#include <vector>

namespace dvs {

// Closes every descriptor from 3 up but those in `keep`, with close_range where the kernel has
// it and one by one where it does not.
void close_inherited_descriptors(const std::vector<int>& keep);

// The same one by one, as the descriptors /proc/self/fd lists (or every number below the
// process's limit where that cannot be read): what runs where close_range is refused.
void close_descriptors_one_by_one(const std::vector<int>& keep);

// The descriptor a path names when it is a name of an open descriptor ("/dev/fd/7",
// "/proc/self/fd/7"), as a board may name the caller's serial line; -1 otherwise.
int descriptor_of_path(const std::string& path);

}  // namespace dvs
