// What the watch client shows of a door, on any system: the door's bytes made safe for the
// sysop's terminal, and the fields of its listing.
#include <cstdio>
#include <vector>

#include "sysop/watch_client.h"

namespace dvs {

std::string MirrorFilter::filter(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    switch (state_) {
      case State::text:
        if (b == 0x1b) {
          state_ = State::escape;
        } else if (b == 0xc2) {
          state_ = State::c1_lead;  // U+0080-U+009F begin so in UTF-8
        } else {
          out += c;
        }
        break;
      case State::c1_lead:
        state_ = State::text;
        if (b >= 0x80 && b <= 0x9f) break;  // a C1 control: dropped
        out += '\xc2';
        if (b == 0x1b) {
          state_ = State::escape;
        } else {
          out += c;
        }
        break;
      case State::escape:
        if (b == ']' || b == 'P' || b == '_' || b == '^' || b == 'X') {
          state_ = State::command_string;
        } else {
          out += '\x1b';
          out += c;
          state_ = b == '[' ? State::sequence : State::text;
        }
        break;
      case State::sequence:
        out += c;
        if (b < 0x20 || b > 0x3f) state_ = State::text;  // its final byte (or a broken one)
        break;
      case State::command_string:
        if (b == 0x07) state_ = State::text;
        if (b == 0x1b) state_ = State::string_escape;
        break;
      case State::string_escape:
        // ESC \ ends the string; any other escape ends it too and begins anew.
        state_ = State::text;
        if (b != '\\') {
          state_ = State::escape;
          out += filter(std::string_view(&c, 1));
        }
        break;
    }
  }
  return out;
}

std::string shown_field(std::string_view text, size_t width) {
  std::string shown;
  for (char c : text) {
    if (shown.size() == width) break;
    if (c >= 32 && c <= 126) shown += c;
  }
  return shown;
}

std::optional<long> number_of(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  long n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

namespace {

std::vector<std::string> split_tabs(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t tab = line.find('\t', start);
    fields.emplace_back(line.substr(start, tab - start));
    if (tab == std::string_view::npos) return fields;
    start = tab + 1;
  }
}

std::string trimmed(const std::string& s) {
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

}  // namespace

std::string watch_row(long pid, const std::optional<std::string>& answer) {
  char row[256];
  std::vector<std::string> f = split_tabs(answer.value_or(""));
  if (f.size() >= 5) {
    // Each field cut to its column and cleaned of anything but printable text.
    std::snprintf(row, sizeof row, "%-8ld %-6s %-30s %9s %6s\n", pid, shown_field(f[1], 6).c_str(),
                  shown_field(f[2], 30).c_str(), shown_field(trimmed(f[3]), 9).c_str(),
                  shown_field(f[4], 6).c_str());
  } else {
    std::snprintf(row, sizeof row, "%-8ld (not answering)\n", pid);
  }
  return row;
}

std::string watch_table(const std::string& rows) {
  if (rows.empty()) return "No doors are running now.\n";
  char heading[128];
  std::snprintf(heading, sizeof heading, "%-8s %-6s %-30s %9s %6s\n", "ID", "NODE", "CALLER",
                "TIME LEFT", "IDLE");
  return heading + rows;
}

}  // namespace dvs
