#include "sysop/windows/watch_client.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/platform/screen.h"
#include "host/platform/terminal_view.h"
#include "host/platform/watch.h"
#include "host/platform/windows/watch_server.h"

namespace dvs {

namespace {

// How long a door may take to answer a request.
constexpr int answer_wait_ms = 2000;
constexpr char escape = 0x1b;
// A key held down repeats; no more than this of one record.
constexpr int most_repeats = 64;
constexpr DWORD size_check_ms = 250;

long long now_ms() {
  return static_cast<long long>(GetTickCount64());
}

// UTF-8 as a console takes it; bytes that are not UTF-8 become U+FFFD.
std::wstring utf16(std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(std::max(n, 0)), L'\0');
  if (n > 0)
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

bool write_console(HANDLE console, std::string_view text) {
  std::wstring wide = utf16(text);
  const wchar_t* at = wide.data();
  size_t left = wide.size();
  while (left > 0) {
    DWORD n = 0;
    if (!WriteConsoleW(console, at, static_cast<DWORD>(left), &n, nullptr) || n == 0) return false;
    at += n;
    left -= n;
  }
  return true;
}

// Text for a console, a pipe or a file: a console is written the characters (a folder's name
// shows right whatever its code page), anything else the bytes.
bool write_text(HANDLE h, std::string_view text) {
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) return write_console(h, text);
  while (!text.empty()) {
    DWORD n = 0;
    if (!WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr) || n == 0)
      return false;
    text.remove_prefix(n);
  }
  return true;
}

// A connection to a door's pipe, overlapped so that every wait on it has its limit.
class DoorPipe {
 public:
  explicit DoorPipe(HANDLE pipe) : pipe_(pipe) {
    read_.hEvent = read_event_.get();
    write_.hEvent = write_event_.get();
  }
  ~DoorPipe() {
    // The system writes into the OVERLAPPED until the read ends.
    if (reading_ && !HasOverlappedIoCompleted(&read_)) {
      CancelIoEx(pipe_.get(), &read_);
      DWORD ignored = 0;
      GetOverlappedResult(pipe_.get(), &read_, &ignored, TRUE);
    }
  }
  DoorPipe(const DoorPipe&) = delete;
  DoorPipe& operator=(const DoorPipe&) = delete;

  bool usable() const { return pipe_.valid() && read_event_.valid() && write_event_.valid(); }

  // All of `bytes`, waiting as long as the door takes to make room for them.
  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      DWORD n = 0;
      if (!WriteFile(pipe_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), nullptr,
                     &write_) &&
          GetLastError() != ERROR_IO_PENDING)
        return false;
      if (!GetOverlappedResult(pipe_.get(), &write_, &n, TRUE) || n == 0) return false;
      bytes.remove_prefix(n);
    }
    return true;
  }

  bool reading() const { return reading_; }
  // Starts a read; its event is signalled when it ends. False when the door has gone.
  bool start_read() {
    reading_ = ReadFile(pipe_.get(), buf_, sizeof buf_, nullptr, &read_) ||
               GetLastError() == ERROR_IO_PENDING;
    return reading_;
  }
  HANDLE read_event() const { return read_event_.get(); }
  bool read_ended() const { return reading_ && HasOverlappedIoCompleted(&read_); }
  // What the read that has ended brought; nullopt when the door has gone.
  std::optional<std::string> take_read() {
    reading_ = false;
    DWORD n = 0;
    if (!GetOverlappedResult(pipe_.get(), &read_, &n, FALSE)) return std::nullopt;
    return std::string(buf_, n);
  }

  // One line from the door, without its end; nullopt when none came within `wait_ms`. What
  // came behind it is kept for `take_kept`.
  std::optional<std::string> line(int wait_ms) {
    long long deadline = now_ms() + wait_ms;
    for (;;) {
      size_t end = kept_.find('\n');
      if (end != std::string::npos || kept_.size() >= 1024) {
        end = std::min(end, kept_.size());
        std::string line = kept_.substr(0, end);
        kept_.erase(0, std::min(end + 1, kept_.size()));
        return line;
      }
      if (!reading_ && !start_read()) break;
      long long left = std::max(0LL, deadline - now_ms());
      if (WaitForSingleObject(read_event_.get(), static_cast<DWORD>(left)) != WAIT_OBJECT_0 &&
          !read_ended())
        return std::nullopt;
      std::optional<std::string> bytes = take_read();
      if (!bytes) break;
      kept_ += *bytes;
    }
    // The door has closed its end: what came is the line.
    if (kept_.empty()) return std::nullopt;
    return std::move(kept_);
  }
  std::string take_kept() { return std::move(kept_); }

 private:
  windows::Handle pipe_;
  windows::Handle read_event_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  windows::Handle write_event_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED read_{}, write_{};
  bool reading_ = false;
  // A console takes a write of this size whole.
  char buf_[16384];
  std::string kept_;
};

// A connection to this user's door with process id `pid`, or nullptr. A registration in
// `folder` (may be empty) whose door has gone is removed.
std::unique_ptr<DoorPipe> connect_to(const std::string& folder, long pid) {
  std::wstring name = watch_pipe_name(pid);
  if (name.empty()) return nullptr;
  long long deadline = now_ms() + answer_wait_ms;
  HANDLE h = INVALID_HANDLE_VALUE;
  for (;;) {
    // Identification at most: a process that took the pipe's name could not act as this user.
    h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                    nullptr);
    if (h != INVALID_HANDLE_VALUE) break;
    DWORD error = GetLastError();
    long long left = deadline - now_ms();
    // Every instance is taken: the door makes another as soon as it has room.
    if (error == ERROR_PIPE_BUSY && left > 0) {
      WaitNamedPipeW(name.c_str(), static_cast<DWORD>(left));
      continue;
    }
    if (error == ERROR_FILE_NOT_FOUND && !folder.empty() &&
        !process_running(static_cast<DWORD>(pid)))
      DeleteFileW(windows::wide(watch_registration_path(folder, pid)).c_str());
    return nullptr;
  }
  auto door = std::make_unique<DoorPipe>(h);
  // Only the registered door, of this user's own, is listened to.
  ULONG server = 0;
  if (!door->usable() || !GetNamedPipeServerProcessId(h, &server) ||
      server != static_cast<ULONG>(pid) || !runs_as_this_user(server))
    return nullptr;
  return door;
}

int list_doors(HANDLE out, HANDLE err) {
  std::string folder = watch_folder();
  std::vector<long> pids;
  if (std::string problem = watch_folder_problem(folder); !problem.empty())
    write_text(err, "dvs: passing over " + problem + "\n");
  else if (!folder.empty())
    pids = watch_registrations(folder);

  std::string rows;
  for (long pid : pids) {
    std::unique_ptr<DoorPipe> door = connect_to(folder, pid);
    if (!door) continue;
    std::optional<std::string> line;
    if (door->send(watch_protocol::info)) line = door->line(answer_wait_ms);
    door.reset();
    rows += watch_row(pid, line);
  }
  write_text(out, watch_table(rows));
  return 0;
}

// Whether the escape sequence that begins at `at` ends within `text`.
bool escape_ends(std::string_view text, size_t at) {
  size_t i = at + 1;
  if (i == text.size()) return false;
  if (text[i] == '[') {
    // A control sequence: parameters and intermediates up to its final byte (or a byte that
    // breaks it off).
    for (++i; i < text.size(); ++i) {
      auto c = static_cast<unsigned char>(text[i]);
      if (c < 0x20 || c > 0x3f) return true;
    }
    return false;
  }
  // ESC, intermediates, then a final byte (as ESC ( B).
  while (i < text.size() && text[i] >= 0x20 && text[i] <= 0x2f) ++i;
  return i < text.size();
}

// Where `text` ends but for a UTF-8 character whose last bytes have yet to come.
size_t before_partial_character(std::string_view text) {
  size_t n = text.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    auto c = static_cast<unsigned char>(text[n - back]);
    if ((c & 0xc0) == 0x80) continue;
    size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
    return length > back ? n - back : n;
  }
  return n;
}

// The character as a PC keyboard types it, in code page 437; empty when it has none there.
std::string cp437_of(wchar_t ch) {
  if (ch < 0x80) return std::string(1, static_cast<char>(ch));
  char byte = 0;
  BOOL defaulted = FALSE;
  int n = WideCharToMultiByte(437, WC_NO_BEST_FIT_CHARS, &ch, 1, &byte, 1, nullptr, &defaulted);
  return n == 1 && !defaulted ? std::string(1, byte) : "";
}

std::string_view xterm_sequence(WORD key) {
  switch (key) {
    case VK_F1:
      return "\x1bOP";
    case VK_F2:
      return "\x1bOQ";
    case VK_F3:
      return "\x1bOR";
    case VK_F4:
      return "\x1bOS";
    case VK_F5:
      return "\x1b[15~";
    case VK_F6:
      return "\x1b[17~";
    case VK_F7:
      return "\x1b[18~";
    case VK_F8:
      return "\x1b[19~";
    case VK_F9:
      return "\x1b[20~";
    case VK_F10:
      return "\x1b[21~";
    case VK_F11:
      return "\x1b[23~";
    case VK_F12:
      return "\x1b[24~";
    case VK_UP:
      return "\x1b[A";
    case VK_DOWN:
      return "\x1b[B";
    case VK_RIGHT:
      return "\x1b[C";
    case VK_LEFT:
      return "\x1b[D";
    case VK_HOME:
      return "\x1b[H";
    case VK_END:
      return "\x1b[F";
    case VK_INSERT:
      return "\x1b[2~";
    case VK_DELETE:
      return "\x1b[3~";
    case VK_PRIOR:
      return "\x1b[5~";
    case VK_NEXT:
      return "\x1b[6~";
    default:
      return "";
  }
}

// The number pad's digits when Num Lock is off.
bool on_number_pad(WORD key) {
  switch (key) {
    case VK_INSERT:
    case VK_END:
    case VK_DOWN:
    case VK_NEXT:
    case VK_LEFT:
    case VK_CLEAR:
    case VK_RIGHT:
    case VK_HOME:
    case VK_UP:
    case VK_PRIOR:
      return true;
    default:
      return false;
  }
}

// The console the program was started in.
class ConsoleWindow : public WatchConsole {
 public:
  ConsoleWindow(HANDLE in, HANDLE out) : in_(in), out_(out) {
    GetConsoleMode(in_, &in_mode_);
    GetConsoleMode(out_, &out_mode_);
  }
  HANDLE input_event() override { return in_; }
  std::vector<INPUT_RECORD> read_input() override {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(in_, &waiting) || waiting == 0) return {};
    std::vector<INPUT_RECORD> records(std::min<DWORD>(waiting, 128));
    DWORD n = 0;
    if (!ReadConsoleInputW(in_, records.data(), static_cast<DWORD>(records.size()), &n)) return {};
    records.resize(n);
    return records;
  }
  bool show(std::string_view text) override { return write_console(out_, text); }
  std::optional<std::pair<int, int>> size() override {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(out_, &info)) return std::nullopt;
    return std::pair(info.srWindow.Right - info.srWindow.Left + 1,
                     info.srWindow.Bottom - info.srWindow.Top + 1);
  }
  bool enter() override {
    // Every key as it is typed (Ctrl-C too, for the door), and the window's resizing; a
    // selection with the mouse as the sysop had it.
    DWORD keys = ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS | (in_mode_ & ENABLE_QUICK_EDIT_MODE);
    if (!SetConsoleMode(in_, keys)) return false;
    DWORD screen =
        ENABLE_PROCESSED_OUTPUT | ENABLE_WRAP_AT_EOL_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
    if (!SetConsoleMode(out_, screen | DISABLE_NEWLINE_AUTO_RETURN) &&
        !SetConsoleMode(out_, screen)) {
      SetConsoleMode(in_, in_mode_);
      return false;
    }
    return true;
  }
  void leave() override {
    SetConsoleMode(out_, out_mode_);
    SetConsoleMode(in_, in_mode_);
  }

 private:
  HANDLE in_, out_;
  DWORD in_mode_ = 0, out_mode_ = 0;
};

bool too_small(WatchConsole& console) {
  std::optional<std::pair<int, int>> size = console.size();
  return size && (size->first < screen_cols || size->second < screen_rows);
}

void say_too_small(WatchConsole& console) {
  std::optional<std::pair<int, int>> size = console.size();
  if (!size) return;
  console.show(
      "\x1b[0m\x1b[r\x1b[2J\x1b[H"
      "dvs --watch needs a terminal of at least 80 columns and 25 rows; this one has " +
      std::to_string(size->first) + "x" + std::to_string(size->second));
}

enum class End { detached, door_ended, stopped, console_gone };

// Passes the door's screen to the console and the console's keys to the door until one side
// ends it.
End follow(DoorPipe& door, WatchConsole& console, HANDLE stop) {
  bool small = too_small(console);
  if (small) say_too_small(console);
  // {0, 0} when it cannot be told.
  std::pair<int, int> size = console.size().value_or(std::pair(0, 0));
  MirrorFilter mirror;
  WholeWrites whole;
  // What comes while the console is too small is not shown: the door draws it all again.
  auto show_door = [&](std::string_view bytes) {
    std::string shown = whole.take(mirror.filter(bytes));
    return small || shown.empty() || console.show(shown);
  };
  if (!show_door(door.take_kept())) return End::console_gone;
  for (;;) {
    if (stop && WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) return End::stopped;
    if (!door.reading() && !door.start_read()) return End::door_ended;
    HANDLE handles[3] = {door.read_event(), console.input_event(), stop};
    // A console's window may change its size without telling (only its buffer's tell), so it
    // is looked at now and then too.
    if (WaitForMultipleObjects(stop ? 3 : 2, handles, FALSE, size_check_ms) == WAIT_FAILED)
      return End::console_gone;
    if (door.read_ended()) {
      std::optional<std::string> bytes = door.take_read();
      if (!bytes) return End::door_ended;
      if (!show_door(*bytes)) return End::console_gone;
    }
    std::string keys;
    bool detach = false, resized = false;
    for (const INPUT_RECORD& record : console.read_input()) {
      if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) resized = true;
      if (record.EventType == KEY_EVENT && !detach)
        detach = console_key_bytes(record.Event.KeyEvent, keys);
    }
    std::string sent;
    for (char c : keys) {
      sent += c;
      if (c == watch_protocol::command) sent += c;
    }
    std::pair<int, int> now = console.size().value_or(std::pair(0, 0));
    if (resized || now != size) {
      bool now_small = too_small(console);
      if (now_small) {
        say_too_small(console);
      } else if (small || now != size) {
        // What came meanwhile was not shown, or the console has laid out its window anew: the
        // door draws the whole screen again.
        console.show("\x1b[2J");
        sent += {watch_protocol::command, watch_protocol::redraw};
      }
      small = now_small;
      size = now;
    }
    if (!sent.empty() && !door.send(sent)) return End::door_ended;
    if (detach) return End::detached;
  }
}

// Set by Ctrl-Break (and Ctrl-C where the console still makes one of it) while attached; made
// once and kept, as the handler runs on a thread of its own.
HANDLE stop_event() {
  static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI on_control(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) return FALSE;
  SetEvent(stop_event());
  return TRUE;
}

}  // namespace

bool console_key_bytes(const KEY_EVENT_RECORD& key, std::string& bytes) {
  wchar_t ch = key.uChar.UnicodeChar;
  if (!key.bKeyDown) {
    // Alt and the number pad's digits: the character comes as Alt is let go.
    if (key.wVirtualKeyCode == VK_MENU && ch) bytes += cp437_of(ch);
    return false;
  }
  bool ctrl = key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
  bool alt = key.dwControlKeyState & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
  if (ch == detach_key || (ctrl && !alt && key.wVirtualKeyCode == VK_OEM_6)) return true;
  // The number pad's keys without Num Lock, held with Alt, type a character's number.
  if (alt && !(key.dwControlKeyState & ENHANCED_KEY) && on_number_pad(key.wVirtualKeyCode))
    return false;
  std::string one(xterm_sequence(key.wVirtualKeyCode));
  if (one.empty() && ch) one = cp437_of(ch);
  for (int i = 0; i < std::clamp<int>(key.wRepeatCount, 1, most_repeats); ++i) bytes += one;
  return false;
}

std::string WholeWrites::take(std::string_view bytes) {
  held_ += bytes;
  size_t cut = held_.size();
  size_t last_escape = held_.rfind(escape);
  if (last_escape != std::string::npos && !escape_ends(held_, last_escape))
    cut = last_escape;
  else
    cut = before_partial_character(held_);
  if (held_.size() - cut > longest_held) cut = held_.size();
  std::string whole = held_.substr(0, cut);
  held_.erase(0, cut);
  return whole;
}

int watch_attach(long pid, WatchConsole& console, HANDLE err, HANDLE stop) {
  std::string id = std::to_string(pid);
  // Stale registrations are removed only from a folder fit to hold them.
  std::string folder = watch_folder();
  if (!watch_folder_problem(folder).empty()) folder.clear();
  std::unique_ptr<DoorPipe> door = connect_to(folder, pid);
  if (!door) {
    write_text(err, "dvs: no door with ID " + id + " is running\n");
    return 1;
  }
  std::optional<std::string> answer;
  if (door->send(watch_protocol::watch)) answer = door->line(answer_wait_ms);
  if (!answer || *answer + "\n" != watch_protocol::accepted) {
    door.reset();
    write_text(err, answer && !answer->empty() ? shown_field(*answer, 200) + "\n"
                                               : "dvs: door " + id + " did not answer\n");
    return 1;
  }
  if (!console.enter()) {
    door.reset();
    write_text(err,
               "dvs: this console cannot show door " + id + " (it takes no escape sequences)\n");
    return 2;
  }
  console.show("\x1b[?1049h");

  End end = follow(*door, console, stop);

  door.reset();
  console.show(terminal_restore);
  console.leave();
  switch (end) {
    case End::detached:
      console.show("dvs: detached from door " + id + ", which goes on\r\n");
      return 0;
    case End::door_ended:
      console.show("dvs: door " + id + " has ended\r\n");
      return 0;
    case End::stopped:
      return 130;
    case End::console_gone:
      break;
  }
  return 0;
}

int watch_main(const std::string& id, HANDLE in, HANDLE out, HANDLE err) {
  if (id.empty()) return list_doors(out, err);
  std::optional<long> pid = number_of(id);
  if (!pid || *pid <= 0) {
    write_text(err, "usage: dvs --watch [ID]   (ID: a door's number from the list)\n");
    return 2;
  }
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode) || !GetConsoleMode(out, &mode)) {
    write_text(err, "dvs: dvs --watch " + id + " needs a terminal\n");
    return 2;
  }
  ResetEvent(stop_event());
  SetConsoleCtrlHandler(on_control, TRUE);
  ConsoleWindow console(in, out);
  int status = watch_attach(*pid, console, err, stop_event());
  SetConsoleCtrlHandler(on_control, FALSE);
  return status;
}

int watch_main(const std::string& id) {
  return watch_main(id, GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                    GetStdHandle(STD_ERROR_HANDLE));
}

}  // namespace dvs
