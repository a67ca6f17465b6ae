#include "records/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/control.h"
#include "host/output.h"
#include "host/platform/platform.h"

namespace dvs {

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw FileFailure{what + ": " + std::strerror(errno)};
}

void write_all(int fd, std::string_view bytes, const std::string& name) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      fail("write " + name);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

// Makes a rename in the working directory survive a crash of the machine.
void sync_directory() {
  int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) fail("open .");
  int rc = ::fsync(fd);
  // Some file systems cannot sync a directory; the rename itself has still happened.
  if (rc < 0 && errno != EINVAL && errno != EROFS) {
    ::close(fd);
    fail("fsync .");
  }
  ::close(fd);
}

}  // namespace

void file_access_error() {
  print_line("FILE ACCESS ERROR - STOPPING");
  throw ProgramEnd{1};
}

RecordsLock::RecordsLock() {
  fd_ = ::open(record_files::lock, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) fail(std::string("open ") + record_files::lock);
  while (::flock(fd_, LOCK_EX) < 0) {
    if (errno == EINTR) continue;
    int saved = errno;
    ::close(fd_);
    errno = saved;
    fail(std::string("lock ") + record_files::lock);
  }
}

RecordsLock::~RecordsLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the only descriptor lets the lock go
}

long probe_file(const char* name) {
  int fd = ::open(name, O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) fail(std::string("open ") + name);
  struct stat st;
  if (::fstat(fd, &st) < 0) {
    ::close(fd);
    fail(std::string("stat ") + name);
  }
  ::close(fd);
  return static_cast<long>(st.st_size);
}

std::string read_file(const char* name) {
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return "";
    fail(std::string("open ") + name);
  }
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      fail(std::string("read ") + name);
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

void remove_file(const char* name) {
  if (::unlink(name) < 0 && errno != ENOENT) fail(std::string("delete ") + name);
}

PreparedFile::PreparedFile(const char* name, std::string_view contents)
    : name_(name), temporary_(std::string(name) + ".tmp") {
  // The lock is held, so no other node writes this temporary file at the same time; one left
  // by a crash is simply written over.
  int fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) fail("open " + temporary_);
  try {
    struct stat old;
    if (::stat(name, &old) == 0 && S_ISREG(old.st_mode)) {
      // The new file keeps the permissions the sysop gave the old one.
      if (::fchmod(fd, old.st_mode & 07777) < 0) fail("chmod " + temporary_);
    }
    write_all(fd, contents, temporary_);
    if (::fsync(fd) < 0) fail("fsync " + temporary_);
  } catch (...) {
    ::close(fd);
    ::unlink(temporary_.c_str());
    throw;
  }
  if (::close(fd) < 0) {
    ::unlink(temporary_.c_str());
    fail("close " + temporary_);
  }
}

PreparedFile::~PreparedFile() {
  if (!committed_) ::unlink(temporary_.c_str());
}

void PreparedFile::commit() {
  if (::rename(temporary_.c_str(), name_.c_str()) < 0) fail("rename " + temporary_);
  committed_ = true;
  sync_directory();
}

void rewrite_file(const char* name, std::string_view contents) {
  PreparedFile file(name, contents);
  file.commit();
}

void rename_file(const char* from, const char* to) {
  if (::rename(from, to) < 0) fail(std::string("rename ") + from);
  sync_directory();
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

double field_number(std::string_view text) {
  size_t i = 0;
  auto blank = [&](size_t k) { return k < text.size() && (text[k] == ' ' || text[k] == '\t'); };
  auto digit = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  while (blank(i)) ++i;
  std::string number;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) number += text[i++];
  bool any_digit = false;
  while (digit(i)) number += text[i++], any_digit = true;
  if (i < text.size() && text[i] == '.') {
    number += text[i++];
    while (digit(i)) number += text[i++], any_digit = true;
  }
  if (!any_digit) return 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e' || text[i] == 'D' || text[i] == 'd')) {
    size_t k = i + 1;
    std::string exponent = "e";
    if (k < text.size() && (text[k] == '-' || text[k] == '+')) exponent += text[k++];
    if (digit(k)) {
      while (digit(k)) exponent += text[k++];
      number += exponent;
    }
  }
  return std::strtod(number.c_str(), nullptr);
}

std::string today_text() {
  Date d = platform().clock().today();
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", d.month, d.day, d.year);
  return text;
}

}  // namespace dvs
