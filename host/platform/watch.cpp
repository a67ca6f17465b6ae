#include "host/platform/watch.h"

namespace dvs {

namespace {

std::function<WatchInfo()> info_source;

// A field of the info line: tabs, line ends and other control characters become blanks.
std::string field(std::string text) {
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
  return text;
}

}  // namespace

void set_watch_info(std::function<WatchInfo()> source) {
  info_source = std::move(source);
}

WatchInfo current_watch_info() {
  return info_source ? info_source() : WatchInfo{};
}

std::string watch_info_line(long pid) {
  WatchInfo info = current_watch_info();
  // Each field no longer than a listing can show, so that the line is always read whole.
  auto cut = [](std::string text) { return field(text.substr(0, longest_watch_field)); };
  return std::to_string(pid) + "\t" + cut(info.node) + "\t" + cut(info.caller) + "\t" +
         cut(info.time_left) + "\t" + std::to_string(info.idle_seconds) + "\n";
}

std::string already_watched_line(long pid) {
  WatchInfo info = current_watch_info();
  std::string node = info.node.empty() ? std::to_string(pid) : field(info.node);
  return "dvs: node " + node + " is already being watched\n";
}

void WatcherKeys::take(std::string_view bytes, const std::function<void()>& on_redraw) {
  std::string keys;
  for (char c : bytes) {
    if (after_command_) {
      after_command_ = false;
      if (c == watch_protocol::command) {
        keys += c;
      } else if (c == watch_protocol::redraw) {
        decoder_.feed(keys);
        keys.clear();
        on_redraw();
      }
    } else if (c == watch_protocol::command) {
      after_command_ = true;
    } else {
      keys += c;
    }
  }
  decoder_.feed(keys);
}

}  // namespace dvs
