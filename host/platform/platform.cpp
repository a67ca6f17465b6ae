/*
 * Keeps the one installed platform, which platform() lends out and set_platform() replaces.
 */
#include "host/platform/platform.h"

#include <cstdlib>
#include <stdexcept>

namespace dvs {

namespace {
std::unique_ptr<Platform> current;
}

Files& Platform::files() {
  if (!real_files_) real_files_ = make_disk_files();
  return *real_files_;
}

Platform& platform() {
  if (!current) throw std::logic_error("no platform installed");
  return *current;
}

std::unique_ptr<Platform> set_platform(std::unique_ptr<Platform> p) {
  // `p` now owns the previous platform, or null on the first install.
  std::swap(current, p);
  return p;
}

}  // namespace dvs
