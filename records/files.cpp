#include "records/files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "host/control.h"
#include "host/error_trap.h"
#include "host/output.h"
#include "host/platform/platform.h"

namespace dvs {

namespace {

Files& files() {
  return platform().files();
}

void check(const FileStatus& status) {
  if (!status.ok()) throw FileFailure{status.text()};
}

}  // namespace

void file_access_error(const std::string& reason) {
  main_trap(RunTimeFailure{error_code::file_access, section::game, "record files: " + reason},
            false);
  throw ProgramEnd{exit_status::stopped, "record files: " + reason};  // not reached
}

RecordsLock::RecordsLock() {
  check(files().lock(record_files::lock, lock_));
}

long probe_file(const char* name) {
  long length = 0;
  check(files().probe(name, length));
  return length;
}

std::string read_file(const char* name) {
  std::string text;
  FileStatus status = files().read(name, text);
  if (status.error_number() == ENOENT) return "";
  check(status);
  return text;
}

void remove_file(const char* name) {
  FileStatus status = files().remove(name);
  if (status.error_number() != ENOENT) check(status);
}

PreparedFile::PreparedFile(const char* name, std::string_view contents)
    : name_(name), temporary_(std::string(name) + ".tmp") {
  // The lock is held, so no other node writes this temporary file at the same time; one left
  // by a crash is simply written over. The new file keeps the permissions the sysop gave the
  // old one.
  std::unique_ptr<WritableFile> file;
  check(files().create(temporary_, name_, file));
  FileStatus status = file->append(contents);
  if (status.ok()) status = file->sync();
  FileStatus closed = file->close();
  if (status.ok()) status = closed;
  if (!status.ok()) {
    files().remove(temporary_);
    throw FileFailure{status.text()};
  }
}

PreparedFile::~PreparedFile() {
  if (!committed_) files().remove(temporary_);
}

void PreparedFile::commit() {
  check(files().rename(temporary_, name_));
  committed_ = true;
}

void rewrite_file(const char* name, std::string_view contents) {
  PreparedFile file(name, contents);
  file.commit();
}

void rename_file(const char* from, const char* to) {
  check(files().rename(from, to));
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
