#include "host/drop_file.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "host/lines.h"
#include "host/output.h"
#include "host/platform/system.h"
#include "host/platform/terminal_view.h"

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
// DOOR.SYS comes in 52 lines and in the older 31; the door needs the first 20.
constexpr size_t door_sys_lines = 20;

// The lines of CHAIN.TXT the door reads, as WWIV and Synchronet write them.
namespace chain {
constexpr int user_number = 1;
constexpr int alias = 2;
constexpr int real_name = 3;
constexpr int ansi = 14;
constexpr int seconds = 16;
constexpr int speed = 20;  // "KB" for a local caller
constexpr int port = 21;   // 0 for a local caller
constexpr int board = 22;
constexpr int sysop = 23;
constexpr size_t framing = 30;  // "8N1"
constexpr size_t node = 32;
}  // namespace chain
// Up to the sysop's name; the framing and the node are read when present.
constexpr size_t chain_lines = chain::sysop;

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool same_any_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// The separators of a path's parts: '/', and '\\' too where the system takes it (Windows).
const std::string& separators() {
  static const std::string both =
      std::filesystem::path::preferred_separator == '/' ? std::string("/") : std::string("/\\");
  return both;
}

std::string file_part(const std::string& path) {
  size_t slash = path.find_last_of(separators());
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder a path lies in: "." for a bare name, "/" for one at the root.
std::string folder_part(const std::string& path) {
  size_t slash = path.find_last_of(separators());
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

DropFileRead failure(const std::string& name, const std::string& what) {
  DropFileRead read;
  read.error = shown_path(name) + ": " + what;
  return read;
}

std::string too_short(size_t have, int need) {
  return "only " + std::to_string(have) + " lines, " + std::to_string(need) + " needed";
}

// Framing written as data bits, parity and stop bits ("8N1", "7E1"); N,8,1 for anything else.
LineSettings framing(std::string_view line) {
  std::string text(line);
  upper_case(text);
  LineSettings settings;
  size_t bits = text.find_first_of("78");
  size_t parity = text.find_first_of("NEO");
  if (bits == std::string::npos || parity == std::string::npos) return settings;
  settings.data_bits = text[bits] - '0';
  settings.parity = text[parity];
  return settings;
}

void set_minutes(DropFile& file, std::string_view line) {
  file.minutes = std::clamp(value_of(line), -max_minutes, max_minutes);
  file.time_left_text = clean_name(line);
}

// DOOR.SYS and CHAIN.TXT give seconds; the time shown until the first refresh is whole minutes.
void set_seconds(DropFile& file, double seconds) {
  file.minutes = std::clamp(seconds / 60, -max_minutes, max_minutes);
  file.time_left_text = std::to_string(static_cast<long long>(std::floor(file.minutes)));
}

std::string_view trimmed(std::string_view text) {
  size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A line that holds a whole number and nothing else (blanks around it allowed), within nine
// digits.
bool whole_number(std::string_view line, long& value) {
  std::string_view text = trimmed(line);
  bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  value = negative ? -v : v;
  return true;
}

// A node line: a whole number from 0 to 99999, written back as bare digits; else empty.
std::string node_text(std::string_view line) {
  long node = 0;
  if (!whole_number(line, node) || node < 0 || node > 99999) return "";
  return std::to_string(node);
}

// A name split at its first blank, with the blanks around each part dropped.
void split_at_blank(std::string_view name, std::string& first, std::string& last) {
  name = trimmed(name);
  size_t blank = name.find(' ');
  first = std::string(name.substr(0, blank));
  last = blank == std::string::npos ? "" : std::string(trimmed(name.substr(blank + 1)));
}

// The sysop's name line, cleaned.
void split_name(std::string_view line, std::string& first, std::string& last) {
  split_at_blank(clean_name(line), first, last);
}

// The caller's name line, as person_name keeps it.
void split_caller_name(std::string_view line, std::string& first, std::string& last) {
  split_at_blank(person_name(line), first, last);
}

// What the letters of Latin-1 and Latin Extended-A (U+00C0 to U+017F) fold to: one ASCII letter
// each, '*' for the few that fold to two (folded_pair), '-' for the two signs among them.
constexpr std::string_view latin_folds =
    "AAAAAA*CEEEEIIIIDNOOOOO-OUUUUY**aaaaaa*ceeeeiiiidnooooo-ouuuuy*y"
    "AaAaAaCcCcCcCcDdDdEeEeEeEeEeGgGgGgGgHhHhIiIiIiIiIi**JjKkkLlLlLlL"
    "lLlNnNnNnnNnOoOoOo**RrRrRrSsSsSsSsTtTtTtUuUuUuUuUuUuWwYyYZzZzZzs";
static_assert(latin_folds.size() == 0x180 - 0xC0);

const char* folded_pair(char32_t letter) {
  switch (letter) {
    case 0xC6:
      return "AE";
    case 0xDE:
      return "Th";
    case 0xDF:
      return "ss";
    case 0xE6:
      return "ae";
    case 0xFE:
      return "th";
    case 0x132:
      return "IJ";
    case 0x133:
      return "ij";
    case 0x152:
      return "OE";
    case 0x153:
      return "oe";
    default:
      return "";
  }
}

// A code point as the letters a name keeps of it: ASCII as it is, a Latin letter folded to its
// ASCII letter or letters, anything else nothing.
void add_folded(char32_t point, std::string& out) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point >= 0xC0 && point < 0xC0 + latin_folds.size()) {
    char folded = latin_folds[point - 0xC0];
    if (folded == '*')
      out += folded_pair(point);
    else if (folded != '-')
      out += folded;
  }
}

// The code points of well-formed UTF-8 (no overlong forms, no surrogates); false for any other
// bytes.
bool decode_utf8(std::string_view text, std::u32string& points) {
  points.clear();
  for (size_t i = 0; i < text.size();) {
    const auto byte = [&](size_t at) { return static_cast<unsigned char>(text[at]); };
    unsigned char lead = byte(i);
    size_t more = lead < 0x80                    ? 0
                  : lead >= 0xC2 && lead <= 0xDF ? 1
                  : lead >= 0xE0 && lead <= 0xEF ? 2
                  : lead >= 0xF0 && lead <= 0xF4 ? 3
                                                 : 99;
    if (more == 99 || i + more >= text.size()) return false;
    char32_t point = more == 0 ? lead : lead & (0x3F >> more);
    for (size_t k = 1; k <= more; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
      point = (point << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (point < least[more] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
      return false;
    points += point;
    i += more + 1;
  }
  return true;
}

// The sysop's name where the format has one; "The Sysop" where it is missing or blank.
void set_sysop(DropFile& file, const std::vector<std::string>& lines, size_t number) {
  file.sysop_first_name = "The";
  file.sysop_last_name = "Sysop";
  if (lines.size() < number) return;
  std::string first, last;
  split_name(lines[number - 1], first, last);
  if (first.empty()) return;
  file.sysop_first_name = first;
  file.sysop_last_name = last;
}

bool same_word(std::string_view line, std::string_view word) {
  return same_any_case(trimmed(line), word);
}

// The digits between "DORINFO" and ".DEF" in a DORINFOn.DEF name.
std::string dorinfo_node(const std::string& path) {
  std::string name = file_part(path);
  constexpr std::string_view head = "dorinfo", tail = ".def";
  if (name.size() <= head.size() + tail.size() ||
      !same_any_case(std::string_view(name).substr(0, head.size()), head) ||
      !same_any_case(std::string_view(name).substr(name.size() - tail.size()), tail))
    return "";
  return node_text(
      std::string_view(name).substr(head.size(), name.size() - head.size() - tail.size()));
}

}  // namespace

const char* layout_name(DropFile::Layout layout) {
  switch (layout) {
    case DropFile::Layout::dorinfo:
      return "DORINFO1.DEF";
    case DropFile::Layout::door32:
      return "DOOR32.SYS";
    case DropFile::Layout::door_sys:
      return "DOOR.SYS";
    case DropFile::Layout::chain_txt:
      return "CHAIN.TXT";
  }
  return "";
}

void use_handle(DropFile& file) {
  std::string first, last;
  split_name(file.alias, first, last);
  if (first.empty()) return;
  file.first_name = first;
  file.last_name = last;
}

std::string node_of_folder(const std::string& path) {
  std::string folder = folder_part(path);
  // "." and ".." have names only once resolved.
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(folder, error);
  if (!error) folder = resolved.string();
  while (!folder.empty() && separators().find(folder.back()) != std::string::npos)
    folder.pop_back();
  folder = file_part(folder);
  size_t end = folder.find_last_of("0123456789");
  if (end == std::string::npos) return "";
  size_t start = folder.find_last_not_of("0123456789", end);
  start = start == std::string::npos ? 0 : start + 1;
  return node_text(folder.substr(start, end - start + 1));
}

std::string person_name(std::string_view raw) {
  std::string folded;
  std::u32string points;
  if (decode_utf8(raw, points)) {
    for (char32_t point : points) add_folded(point, folded);
  } else {
    for (char c : raw) {
      auto byte = static_cast<unsigned char>(c);
      if (byte < 0x80) {
        folded += c;
      } else if (decode_utf8(cp437_glyph(byte), points) && points.size() == 1) {
        add_folded(points[0], folded);
      }
    }
  }
  folded.erase(
      std::remove_if(folded.begin(), folded.end(), [](char c) { return c == '[' || c == ']'; }),
      folded.end());
  return clean_name(folded);
}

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

std::string shown_path(std::string_view path) {
  std::string shown(path);
  for (char& c : shown) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 32 || byte >= 127) c = '?';
  }
  return shown;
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
  file.first_name = person_name(lines[6]);
  file.last_name = person_name(lines[7]);
  file.colour_on = value_of(lines[9]) != 0;
  set_minutes(file, lines[11]);
  file.node = dorinfo_node(name);
  file.lines = static_cast<int>(lines.size());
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
  split_caller_name(lines[5], file.first_name, file.last_name);
  file.alias = std::string(trimmed(person_name(lines[6])));
  set_minutes(file, lines[8]);
  file.colour_on = value_of(lines[9]) != 0;
  if (lines.size() > 10) file.node = node_text(lines[10]);
  file.lines = static_cast<int>(lines.size());
  read.ok = true;
  return read;
}

namespace {

// The lines of a drop file by their numbers from 1, and the failure that names a damaged one.
struct NumberedLines {
  const std::vector<std::string>& lines;
  const std::string& name;
  const std::string& line(int number) const { return lines[static_cast<size_t>(number - 1)]; }
  DropFileRead damaged(int number, const std::string& what) const {
    return failure(name, "line " + std::to_string(number) + " is " + what + ": \"" +
                             clean_name(line(number)) + "\"");
  }
};

}  // namespace

DropFileRead parse_door_sys(std::string_view text, const std::string& name) {
  std::vector<std::string> lines = split_lines(text);
  if (lines.size() < door_sys_lines) return failure(name, too_short(lines.size(), door_sys_lines));
  NumberedLines at{lines, name};
  DropFileRead read;
  DropFile& file = read.file;
  file.layout = DropFile::Layout::door_sys;
  file.comm = DropFile::Comm::from_port;
  file.lines = static_cast<int>(lines.size());

  // The lines that place every other: a file that lost or gained a line fails one of them.
  std::string_view port = trimmed(at.line(1));
  if (port.size() < 4 || !same_any_case(port.substr(0, 3), "com") || port[3] < '0' || port[3] > '9')
    return at.damaged(1, "no port such as COM1:");
  file.port = port_number(port);
  file.node = node_text(at.line(4));
  if (file.node.empty()) return at.damaged(4, "no node number");
  long seconds = 0, minutes = 0;
  if (whole_number(at.line(18), seconds) && seconds > 0) {
    set_seconds(file, static_cast<double>(seconds));
  } else if (whole_number(at.line(19), minutes)) {
    set_minutes(file, at.line(19));
  } else {
    return at.damaged(19, "no minutes left");
  }
  if (same_word(at.line(20), "GR") || same_word(at.line(20), "RIP")) {
    file.colour_on = true;
  } else if (same_word(at.line(20), "NG") || same_word(at.line(20), "7E")) {
    file.colour_on = false;
  } else {
    return at.damaged(20, "no graphics mode (GR, NG, 7E or RIP)");
  }

  if (trimmed(at.line(3)) == "7") file.settings = LineSettings{'E', 7, 1};
  // DOOR.SYS does not name the board.
  file.bbs_name = "the board";
  split_caller_name(at.line(10), file.first_name, file.last_name);
  set_sysop(file, lines, 35);
  if (lines.size() >= 36) file.alias = std::string(trimmed(person_name(at.line(36))));
  read.ok = true;
  return read;
}

DropFileRead parse_chain_txt(std::string_view text, const std::string& name) {
  std::vector<std::string> lines = split_lines(text);
  if (lines.size() < chain_lines) return failure(name, too_short(lines.size(), chain_lines));
  NumberedLines at{lines, name};
  DropFileRead read;
  DropFile& file = read.file;
  file.layout = DropFile::Layout::chain_txt;
  file.comm = DropFile::Comm::from_port;
  file.lines = static_cast<int>(lines.size());

  long number = 0, seconds = 0, port = 0;
  if (!whole_number(at.line(chain::user_number), number))
    return at.damaged(chain::user_number, "no user number");
  if (!same_word(at.line(chain::ansi), "0") && !same_word(at.line(chain::ansi), "1"))
    return at.damaged(chain::ansi, "no ANSI flag (0 or 1)");
  if (!whole_number(at.line(chain::seconds), seconds))
    return at.damaged(chain::seconds, "no seconds left");
  long speed = 0;
  bool local_speed = same_word(at.line(chain::speed), "KB");
  if (!local_speed && !whole_number(at.line(chain::speed), speed))
    return at.damaged(chain::speed, "no speed (a number, or KB for a local caller)");
  if (!whole_number(at.line(chain::port), port))
    return at.damaged(chain::port, "no COM port number");

  file.alias = std::string(trimmed(person_name(at.line(chain::alias))));
  split_caller_name(at.line(chain::real_name), file.first_name, file.last_name);
  file.colour_on = same_word(at.line(chain::ansi), "1");
  set_seconds(file, static_cast<double>(seconds));
  // A local caller has the speed KB or 0, or port 0; ports beyond 9 are local as in DORINFO1.DEF.
  file.port = local_speed || speed == 0 || port < 0 || port > 9 ? 0 : static_cast<int>(port);
  file.bbs_name = clean_name(at.line(chain::board));
  set_sysop(file, lines, chain::sysop);
  if (lines.size() >= chain::framing) file.settings = framing(at.line(chain::framing));
  if (lines.size() >= chain::node) file.node = node_text(at.line(chain::node));
  read.ok = true;
  return read;
}

namespace {

// The entries of the folder of `path` whose names equal its file part without regard to case.
std::vector<std::string> any_case_matches(const std::string& path) {
  std::vector<std::string> found;
  size_t slash = path.find_last_of(separators());
  std::string folder = folder_part(path);
  std::string prefix = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string wanted = file_part(path);
  if (wanted.empty()) return found;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    std::string name = entry->path().filename().string();
    if (same_any_case(name, wanted)) found.push_back(prefix + name);
  }
  return found;
}

}  // namespace

std::string find_any_case(const std::string& path) {
  if (path.empty()) return "";
  std::error_code error;
  if (std::filesystem::exists(path, error)) return path;
  std::vector<std::string> found = any_case_matches(path);
  return found.size() == 1 ? found[0] : "";
}

DropFileRead read_drop_file_at(const std::string& path) {
  std::string found = find_any_case(path);
  if (found.empty()) {
    std::error_code error;
    (void)std::filesystem::status(path, error);
    if (error && error != std::errc::no_such_file_or_directory)
      return failure(path, error.message());
    if (any_case_matches(path).size() > 1)
      return failure(path, "several files match this name in different cases");
    return failure(path, "no such file");
  }
  // Only a regular file: a named pipe or a terminal in its place would hold the start-up for
  // ever.
  std::string text;
  if (std::string error = read_regular_file(found, max_read, text); !error.empty())
    return failure(found, error);
  std::string file_name = file_part(found);
  if (same_any_case(file_name, "door32.sys")) return parse_door32(text, found);
  if (same_any_case(file_name, "door.sys")) return parse_door_sys(text, found);
  if (same_any_case(file_name, "chain.txt")) {
    DropFileRead read = parse_chain_txt(text, found);
    if (read.ok && read.file.lines < static_cast<int>(chain::node))
      read.file.node = node_of_folder(found);
    return read;
  }
  return parse_dorinfo(text, found);
}

std::string tagged_name(const std::string& name, const std::string& tag) {
  std::string upper = tag;
  upper_case(upper);
  return name + " [" + upper + "]";
}

}  // namespace dvs
