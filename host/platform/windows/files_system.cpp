// Reading a file the board wrote and replacing a file whole, on Windows: what start-up and the
// sysop's commands ask of the disk beside the records.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>

#include "host/platform/files.h"
#include "host/platform/system.h"

namespace dvs {

namespace {

bool widen(const std::string& name, std::wstring& wide) {
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                              static_cast<int>(name.size()), nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<size_t>(n));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                             static_cast<int>(name.size()), wide.data(), n) == n;
}

// The reason of a failure of the disk without what was being done ("open x: " before it): a
// Windows name holds no ':' but a drive's, never followed by a blank.
std::string reason_of(const FileStatus& status) {
  const std::string& text = status.text();
  size_t colon = text.find(": ");
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

}  // namespace

std::string read_regular_file(const std::string& path, size_t most, std::string& text) {
  std::wstring wide;
  if (!widen(path, wide)) return errno_words(EINVAL);
  // The C library's open gives the reasons in its errno's words. Opening a named pipe or a
  // device never waits; what it is shows once it is open.
  int fd = _wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    const int error = errno;
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (error == EACCES && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY))
      return "not a regular file";
    return errno_words(error);
  }
  struct _stat64 st {};
  if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG) {
    _close(fd);
    return "not a regular file";
  }
  text.assign(most, '\0');
  size_t have = 0;
  while (have < most) {
    const unsigned chunk = static_cast<unsigned>(std::min<size_t>(most - have, 1u << 30));
    int n = _read(fd, text.data() + have, chunk);
    if (n < 0) {
      const int error = errno;
      _close(fd);
      text.clear();
      return errno_words(error);
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  _close(fd);
  text.resize(have);
  return "";
}

// The temporary file is made by create_new, under a random name that must be free (nothing
// planted there is written into or through), flushed, and renamed over `path` by the disk's
// rename, which replaces a file that readers have open. Windows has no mode or group to pass
// on: the new file takes the ACL its folder gives new files, as the old one did.
std::string replace_file(const std::string& path, const std::string& bytes) {
  FileStatus there = check_regular(path, "write");
  if (!there.ok()) return there.text();
  std::unique_ptr<Files> disk = make_disk_files();
  static std::random_device device;
  std::string temporary;
  FileStatus made;
  for (int attempt = 0; attempt < 8; ++attempt) {
    char suffix[13];
    std::snprintf(suffix, sizeof suffix, "%06x%06x", device() & 0xFFFFFF, device() & 0xFFFFFF);
    temporary = path + ".tmp." + suffix;
    made = disk->create_new(temporary, bytes);
    if (made.error_number() != EEXIST) break;
  }
  if (!made.ok()) return "cannot write " + temporary + ": " + reason_of(made);
  // An append of nothing flushes the file's bytes, before the rename puts it in place.
  FileStatus flushed = disk->append(temporary, "");
  FileStatus moved = flushed.ok() ? disk->rename(temporary, path) : flushed;
  if (moved.ok()) return "";
  disk->remove(temporary);
  return (flushed.ok() ? "cannot put it in place as " + path : "cannot write " + temporary) + ": " +
         reason_of(moved);
}

}  // namespace dvs
