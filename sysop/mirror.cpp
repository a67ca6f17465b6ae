// What the watch client shows of a door, on any system: the door's bytes made safe for the
// sysop's terminal, and the fields of its listing.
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

}  // namespace dvs
