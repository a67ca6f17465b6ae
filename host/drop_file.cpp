#include "host/drop_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/lines.h"
#include "host/output.h"

namespace dvs {

namespace {

// Only the first lines matter; a larger file (or a device that never ends) is not read on.
constexpr size_t max_read = 64 * 1024;
constexpr size_t max_name = 255;
constexpr double max_minutes = 1e6;

constexpr int dorinfo_lines = 12;
// DOOR32.SYS has eleven lines; the node number on the last is not used, so a file without it
// is still read.
constexpr int door32_lines = 10;

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool same_any_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string file_part(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

DropFileRead failure(const std::string& name, const std::string& what) {
  DropFileRead read;
  read.error = name + ": " + what;
  return read;
}

std::string too_short(size_t have, int need) {
  return "only " + std::to_string(have) + " lines, " + std::to_string(need) + " needed";
}

void set_minutes(DropFile& file, std::string_view line) {
  file.minutes = std::clamp(value_of(line), -max_minutes, max_minutes);
  file.time_left_text = clean_name(line);
}

}  // namespace

std::string clean_name(std::string_view text) {
  std::string clean;
  for (char c : text) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte >= 127) continue;
    if (clean.size() == max_name) break;
    clean += c;
  }
  return clean;
}

int port_number(std::string_view port_line) {
  if (!port_line.empty() && port_line.back() == ':') port_line.remove_suffix(1);
  if (port_line.empty()) return 0;
  char last = port_line.back();
  return last >= '0' && last <= '9' ? last - '0' : 0;
}

LineSettings line_settings(std::string_view speed_line) {
  LineSettings settings;
  // The settings are what follows the speed, after a comma or a blank: "2400 BAUD,E,7,1",
  // "19200,N,8,1" and "9600 E71" alike.
  size_t start = speed_line.find_first_not_of(' ');
  if (start == std::string_view::npos) return settings;
  size_t after_speed = speed_line.find_first_not_of("0123456789", start);
  if (after_speed == std::string_view::npos) return settings;
  std::string items(speed_line.substr(after_speed));
  upper_case(items);
  // The old rules, each later test overriding the earlier, on the settings alone.
  if (items.find('7') == std::string::npos) return settings;
  settings.data_bits = 7;
  settings.parity = 'E';
  if (items.find('N') != std::string::npos) settings.parity = 'N';
  if (items.find('O') != std::string::npos) settings.parity = 'O';
  return settings;
}

DropFileRead parse_dorinfo(std::string_view text, const std::string& name) {
  std::vector<std::string> lines = split_lines(text);
  if (lines.size() < dorinfo_lines) return failure(name, too_short(lines.size(), dorinfo_lines));
  DropFileRead read;
  read.ok = true;
  DropFile& file = read.file;
  file.layout = DropFile::Layout::dorinfo;
  file.comm = DropFile::Comm::from_port;
  file.bbs_name = clean_name(lines[0]);
  file.sysop_first_name = clean_name(lines[1]);
  file.sysop_last_name = clean_name(lines[2]);
  file.port = port_number(lines[3]);
  file.settings = line_settings(lines[4]);
  file.first_name = clean_name(lines[6]);
  file.last_name = clean_name(lines[7]);
  file.colour_on = value_of(lines[9]) != 0;
  set_minutes(file, lines[11]);
  return read;
}

DropFileRead parse_door32(std::string_view text, const std::string& name) {
  std::vector<std::string> lines = split_lines(text);
  if (lines.size() < door32_lines) return failure(name, too_short(lines.size(), door32_lines));
  DropFileRead read;
  DropFile& file = read.file;
  file.layout = DropFile::Layout::door32;

  double type = value_of(lines[0]);
  double handle = value_of(lines[1]);
  // Range first, so that the conversion below is defined.
  if (!(handle >= -1 && handle <= INT_MAX) || handle != std::floor(handle))
    return failure(name, "line 2 is no handle: \"" + clean_name(lines[1]) + "\"");
  file.comm_handle = static_cast<int>(handle);
  if (type == 0) {
    file.comm = DropFile::Comm::local;
  } else if (type == 1) {
    file.comm = DropFile::Comm::serial;
  } else if (type == 2) {
    if (file.comm_handle == -1) {
      file.comm = DropFile::Comm::stdio;
    } else {
      file.comm = DropFile::Comm::socket;
      file.socket_fd = file.comm_handle;
    }
  } else {
    return failure(name, "unknown comm type \"" + clean_name(lines[0]) + "\" on line 1");
  }

  file.bbs_name = clean_name(lines[3]);
  // DOOR32.SYS does not name the sysop.
  file.sysop_first_name = "The";
  file.sysop_last_name = "Sysop";
  std::string real_name = clean_name(lines[5]);
  size_t start = real_name.find_first_not_of(' ');
  real_name.erase(0, start == std::string::npos ? real_name.size() : start);
  real_name.erase(real_name.find_last_not_of(' ') + 1);
  size_t blank = real_name.find(' ');
  file.first_name = real_name.substr(0, blank);
  file.last_name = blank == std::string::npos ? "" : real_name.substr(blank + 1);
  set_minutes(file, lines[8]);
  file.colour_on = value_of(lines[9]) != 0;
  read.ok = true;
  return read;
}

namespace {

// The entries of the folder of `path` whose names equal its file part without regard to case.
std::vector<std::string> any_case_matches(const std::string& path) {
  std::vector<std::string> found;
  size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string wanted = file_part(path);
  if (wanted.empty()) return found;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return found;
  while (dirent* entry = readdir(dir))
    if (same_any_case(entry->d_name, wanted)) found.push_back(prefix + entry->d_name);
  closedir(dir);
  return found;
}

}  // namespace

std::string find_any_case(const std::string& path) {
  struct stat st;
  if (path.empty()) return "";
  if (stat(path.c_str(), &st) == 0) return path;
  std::vector<std::string> found = any_case_matches(path);
  return found.size() == 1 ? found[0] : "";
}

DropFileRead read_drop_file_at(const std::string& path) {
  std::string found = find_any_case(path);
  if (found.empty()) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 && errno != ENOENT) return failure(path, std::strerror(errno));
    if (any_case_matches(path).size() > 1)
      return failure(path, "several files match this name in different cases");
    return failure(path, "no such file");
  }
  // Only a regular file: a named pipe or a terminal in its place would hold the start-up for
  // ever (O_NONBLOCK keeps the open itself from waiting on a pipe without a writer).
  int fd = open(found.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return failure(found, std::strerror(errno));
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return failure(found, "not a regular file");
  }
  std::string text(max_read, '\0');
  size_t have = 0;
  while (have < max_read) {
    ssize_t n = read(fd, text.data() + have, max_read - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int error = errno;
      close(fd);
      return failure(found, std::strerror(error));
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  close(fd);
  text.resize(have);
  if (same_any_case(file_part(found), "door32.sys")) return parse_door32(text, found);
  return parse_dorinfo(text, found);
}

}  // namespace dvs
