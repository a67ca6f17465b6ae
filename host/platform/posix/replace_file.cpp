// Replacing a file whole on a POSIX system.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/platform/files.h"
#include "host/platform/system.h"

namespace dvs {

std::string replace_file(const std::string& path, const std::string& bytes) {
  FileStatus there = check_regular(path, "write");
  if (!there.ok()) return there.text();
  struct stat old {};
  const bool replacing = ::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  std::vector<char> name(path.begin(), path.end());
  const std::string suffix = ".tmp.XXXXXX";
  name.insert(name.end(), suffix.begin(), suffix.end());
  name.push_back('\0');
  // A file size limit fails the write (EFBIG), so the temporary file is removed, in place of
  // ending the program with it left behind.
  signal(SIGXFSZ, SIG_IGN);
  int fd = mkostemp(name.data(), O_CLOEXEC);
  const std::string temporary = name.data();
  if (fd < 0) return "cannot write " + temporary + ": " + std::strerror(errno);
  std::string error;
  auto failed = [&](const std::string& doing) {
    if (error.empty()) error = doing + " " + temporary + ": " + std::strerror(errno);
  };
  if (replacing) {
    // The group first: a change of group may clear the mode's set-id bits.
    if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) < 0 && errno != EPERM) failed("chown");
    if (error.empty() && fchmod(fd, old.st_mode & 0777) < 0) failed("chmod");
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    if (fchmod(fd, 0666 & ~mask) < 0) failed("chmod");
  }
  size_t done = 0;
  while (done < bytes.size() && error.empty()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed("cannot write");
    if (n > 0) done += static_cast<size_t>(n);
  }
  if (error.empty() && fsync(fd) != 0) failed("cannot write");
  if (close(fd) != 0) failed("cannot write");
  if (error.empty() && rename(temporary.c_str(), path.c_str()) != 0)
    error = "cannot put it in place as " + path + ": " + std::strerror(errno);
  if (!error.empty()) unlink(temporary.c_str());
  return error;
}

}  // namespace dvs
