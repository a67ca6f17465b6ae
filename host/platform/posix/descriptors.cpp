/*
 * Closes inherited descriptors around a sorted list of those to keep, and reads a descriptor's
 * number out of its path name. The range way closes the gaps between kept numbers; if any gap is
 * refused, the one-by-one way goes over everything again. Both build their list with the same
 * helper, so they spare the same numbers.
 */
#include "host/platform/posix/descriptors.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string_view>

namespace dvs {

namespace {

constexpr int first_inherited = 3;
// Where the process's limit says nothing useful, the numbers tried one by one end here.
constexpr long most_tried = 1L << 20;

// The numbers to keep that close_range could touch, in order and once each.
std::vector<int> kept_above_standard(const std::vector<int>& keep) {
  std::vector<int> numbers;
  for (int fd : keep)
    if (fd >= first_inherited) numbers.push_back(fd);
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

// The list must be sorted, as the binary search relies on it.
bool kept(const std::vector<int>& sorted_keep, int fd) {
  return fd < first_inherited || std::binary_search(sorted_keep.begin(), sorted_keep.end(), fd);
}

// close_range(2) from `low` to `high`; false where the kernel (or a filter) refuses it.
bool close_range_of(unsigned low, unsigned high) {
#ifdef SYS_close_range
  return syscall(SYS_close_range, low, high, 0U) == 0;
#else
  (void)low;
  (void)high;
  return false;
#endif
}

}  // namespace

void close_descriptors_one_by_one(const std::vector<int>& keep) {
  std::vector<int> sorted_keep = kept_above_standard(keep);
  std::vector<int> open_now;
  if (DIR* dir = opendir("/proc/self/fd")) {
    int own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
      char* end = nullptr;
      long fd = std::strtol(entry->d_name, &end, 10);
      // "." and ".." are no numbers; the listing's own descriptor is left to closedir().
      if (end == entry->d_name || *end != '\0' || fd == own || fd > INT_MAX) continue;
      open_now.push_back(static_cast<int>(fd));
    }
    closedir(dir);
  } else {
    long limit = sysconf(_SC_OPEN_MAX);
    if (limit < 0 || limit > most_tried) limit = most_tried;
    for (long fd = first_inherited; fd < limit; ++fd) open_now.push_back(static_cast<int>(fd));
  }
  // Closing waits until the listing is finished, so the directory does not change while it is
  // read.
  for (int fd : open_now)
    if (!kept(sorted_keep, fd)) close(fd);
}

void close_inherited_descriptors(const std::vector<int>& keep) {
  unsigned low = first_inherited;
  bool closed = true;
  for (int fd : kept_above_standard(keep)) {
    unsigned k = static_cast<unsigned>(fd);
    // Keeping 3, 22 and 25 closes 4-21 and 23-24 here, then 26 and up after the loop. Neighbouring
    // kept numbers leave no gap, and an upside-down range would fail.
    if (k > low) closed = closed && close_range_of(low, k - 1);
    low = k + 1;
  }
  closed = closed && close_range_of(low, UINT_MAX);
  if (!closed) close_descriptors_one_by_one(keep);
}

int descriptor_of_path(const std::string& path) {
  std::string_view rest = path;
  bool named = false;
  for (std::string_view head : {"/dev/fd/", "/proc/self/fd/"}) {
    if (rest.substr(0, head.size()) == head) {
      rest.remove_prefix(head.size());
      named = true;
      break;
    }
  }
  // Nine digits at most fit an int, so the sum below cannot overflow.
  if (!named || rest.empty() || rest.size() > 9) return -1;
  int fd = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return -1;
    fd = fd * 10 + (c - '0');
  }
  return fd;
}

}  // namespace dvs
