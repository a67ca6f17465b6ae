#include "host/platform/files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace dvs {

std::string errno_words(int error_number) {
  // The few a C library may have no words for (Windows's, for the POSIX codes it adds), in the
  // words of the others, so that a message reads the same on every system.
  if (error_number == EWOULDBLOCK || error_number == EAGAIN)
    return "Resource temporarily unavailable";
  if (error_number == ELOOP) return "Too many levels of symbolic links";
  return std::strerror(error_number);
}

FileStatus FileStatus::failure(std::string_view doing, int error_number) {
  FileStatus status;
  // An errno of 0 would read as success: a failure always keeps some reason.
  status.error_number_ = error_number != 0 ? error_number : EIO;
  status.text_ = std::string(doing) + ": " + errno_words(status.error_number_);
  return status;
}

FileStatus FileStatus::failure(std::string_view doing, int error_number, std::string_view reason) {
  FileStatus status = failure(doing, error_number);
  status.text_ = std::string(doing) + ": " + std::string(reason);
  return status;
}

std::string lock_mark(long process, unsigned long long count) {
  return std::to_string(process) + " " + std::to_string(count);
}

bool read_lock_mark(std::string_view mark, long& process, unsigned long long& count) {
  // Two numbers and nothing else; blanks and a line end after them are allowed.
  std::string text(mark.substr(0, mark.find('\n')));
  text.erase(text.find_last_not_of(' ') + 1);
  const char* p = text.c_str();
  char* end = nullptr;
  if (*p < '0' || *p > '9') return false;
  long pid = std::strtol(p, &end, 10);
  if (*end != ' ' || end[1] < '0' || end[1] > '9') return false;
  unsigned long long n = std::strtoull(end + 1, &end, 10);
  if (*end != '\0' || pid <= 0) return false;
  process = pid;
  count = n;
  return true;
}

}  // namespace dvs
