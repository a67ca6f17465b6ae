/*
 * Turns the bytes of an RLogin start-up into plain strings, and those strings into a board tag, a
 * caller name and terminal properties. RloginReader is a small state machine: take() is fed pieces
 * as they arrive until the state leaves reading, and ended() settles a start-up that stopped
 * short. Once the state is complete, start() holds the raw fields; split_server_user() and
 * read_terminal() then work on such a field without keeping any state. The raw text may hold any
 * byte but NUL, so loggable() is there to escape it for a log line.
 */
#include "server/rlogin_start.h"

#include <cstdio>

namespace dvs {

namespace {

// Takes an unsigned char because a plain char above 0x7F may be negative and would be widened to a
// long run of F digits.
std::string hex_byte(unsigned char b) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", b);
  return text;
}

std::string lower(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

// Indexed by field_, so the order must match the choice of field in take().
const char* const field_names[] = {"client user", "server user", "terminal type"};

}  // namespace

size_t RloginReader::take(std::string_view bytes) {
  size_t used = 0;
  while (state_ == State::reading && used < bytes.size()) {
    char c = bytes[used++];
    if (field_ < 0) {
      if (c != '\0') {
        refuse("the first byte is " + hex_byte(static_cast<unsigned char>(c)) + ", not a NUL");
        break;
      }
      field_ = 0;
      continue;
    }
    std::string& field = field_ == 0   ? start_.client_user
                         : field_ == 1 ? start_.server_user
                                       : start_.terminal;
    // The NUL is tested before the length, so a field of exactly 128 bytes can still end; the
    // 129th byte that is not a NUL is the one refused.
    if (c == '\0') {
      if (++field_ == 3) state_ = State::complete;
      continue;
    }
    if (field.size() == rlogin_field_limit) {
      refuse(std::string("the ") + field_names[field_] + " field is longer than " +
             std::to_string(rlogin_field_limit) + " bytes");
      break;
    }
    field += c;
  }
  return used;
}

void RloginReader::ended(bool timed_out) {
  // A start-up already complete or refused keeps its state and its first reason.
  if (state_ != State::reading) return;
  if (timed_out) {
    char limit[16];
    std::snprintf(limit, sizeof limit, "%g", rlogin_start_limit);
    refuse(std::string("the start-up was not complete within ") + limit + " seconds");
  } else {
    refuse("the connection ended before the start-up was complete");
  }
}

void RloginReader::refuse(std::string why) {
  state_ = State::refused;
  reason_ = std::move(why);
}

ServerUser split_server_user(std::string_view field) {
  ServerUser user;
  size_t close = field.find(']');
  if (!field.empty() && field[0] == '[' && close != std::string_view::npos) {
    user.tagged = true;
    // With "[PEER]Ann Lee" the bracket closes at index 5, so the tag is the 4 bytes from index 1
    // and the name starts at index 6.
    user.tag = std::string(field.substr(1, close - 1));
    user.name = std::string(field.substr(close + 1));
  } else {
    user.name = std::string(field);
  }
  return user;
}

TerminalType read_terminal(std::string_view field) {
  TerminalType t;
  std::string text = lower(field);
  if (text.rfind("xtrn=", 0) == 0) {
    // Cut from the original field, not the lowered copy, so the code keeps its case; lower() never
    // changes the length, so offset 5 fits both.
    t.door_code = std::string(field.substr(5));
    return t;
  }
  size_t slash = text.find('/');
  t.type = text.substr(0, slash);
  if (slash != std::string::npos) {
    std::string_view digits = std::string_view(text).substr(slash + 1);
    long speed = 0;
    bool number = !digits.empty() && digits.size() <= 9;
    for (char c : digits) {
      if (c < '0' || c > '9') number = false;
      speed = speed * 10 + (c - '0');
    }
    if (number) t.speed = speed;
  }
  t.colour = t.type != "dumb";
  auto ends_with = [&](std::string_view end) {
    return t.type.size() >= end.size() &&
           t.type.compare(t.type.size() - end.size(), end.size(), end) == 0;
  };
  t.utf8 = ends_with("utf8") || ends_with("utf-8");
  return t;
}

std::string loggable(std::string_view bytes, size_t most) {
  std::string text;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // The limit counts input bytes: 40 bytes that each need escaping come to 160 characters before
    // the dots.
    if (i == most) {
      text += "...";
      break;
    }
    auto b = static_cast<unsigned char>(bytes[i]);
    // The backslash is escaped too, so a caller who types \x0D cannot be mistaken for one who sent
    // a carriage return.
    if (b >= 32 && b < 127 && b != '\\')
      text += static_cast<char>(b);
    else
      text += "\\x" + hex_byte(b).substr(2);
  }
  return text;
}

}  // namespace dvs
