#include "host/platform/windows/console.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <system_error>

#include "host/control.h"
#include "host/platform/system.h"

namespace dvs {

namespace {

// What the console's control handler (a thread of the system's own) tells the door: the event it
// ended with, and an event that wakes the wait. When the window is closed the process ends as
// soon as the handler returns, so the handler waits for the door to have put things back.
volatile LONG pending_control = -1;
HANDLE ending_event = nullptr;
HANDLE finished_event = nullptr;

BOOL WINAPI on_console_control(DWORD type) {
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      InterlockedCompareExchange(&pending_control, static_cast<LONG>(type), -1);
      if (ending_event) SetEvent(ending_event);
      if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) {
        // A door whose main thread does not get there in time leaves no stale registration.
        if (finished_event && WaitForSingleObject(finished_event, 4000) != WAIT_OBJECT_0)
          remove_watch_registration_now();
      }
      return TRUE;
    default:
      return FALSE;
  }
}

// Code page 437 by the Unicode character each byte shows, for what the keyboard types.
const std::map<wchar_t, unsigned char>& cp437_of_unicode() {
  static const std::map<wchar_t, unsigned char> table = [] {
    std::map<wchar_t, unsigned char> t;
    for (int b = 128; b < 256; ++b) {
      std::string glyph(cp437_glyph(static_cast<uint8_t>(b)));
      std::wstring w = windows::wide(glyph);
      if (w.size() == 1) t.emplace(w[0], static_cast<unsigned char>(b));
    }
    return t;
  }();
  return table;
}

bool console_mode(HANDLE h, DWORD& mode) {
  return h && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

}  // namespace

std::optional<Key> console_key(const KEY_EVENT_RECORD& event) {
  if (!event.bKeyDown) return std::nullopt;
  switch (event.wVirtualKeyCode) {
    case VK_F4:
      return Key{keys::f4};
    case VK_F5:
      return Key{keys::f5};
    case VK_F10:
      return Key{keys::f10};
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
      return std::nullopt;
    default:
      break;
  }
  const wchar_t c = event.uChar.UnicodeChar;
  if (c == 0) return Key{keys::other_special};  // arrows, Home, the other function keys
  if (c < 128) return Key{static_cast<int>(c)};
  auto found = cp437_of_unicode().find(c);
  if (found == cp437_of_unicode().end()) return std::nullopt;  // nothing a PC could type
  return Key{found->second};
}

WindowsConsolePlatform::WindowsConsolePlatform(bool use_console, ConsoleOptions options) {
  pending_control = -1;
  if (!ending_event) ending_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!finished_event) finished_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ResetEvent(ending_event);
  ResetEvent(finished_event);
  SetConsoleCtrlHandler(on_console_control, TRUE);
  if (use_console) {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (console_mode(in, saved_input_mode_)) {
      input_ = in;
      // Key events as they come: no line editing, no echo; Ctrl-C still reaches the handler.
      SetConsoleMode(input_, ENABLE_PROCESSED_INPUT);
    }
    if (console_mode(out, saved_output_mode_)) {
      output_ = out;
      HANDLE buffer =
          CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
      if (buffer != INVALID_HANDLE_VALUE) {
        screen_buffer_.reset(buffer);
        // As big as the PC's screen: a window that shows less scrolls over it.
        SetConsoleScreenBufferSize(buffer, COORD{screen_cols, screen_rows});
        SMALL_RECT window{0, 0, screen_cols - 1, screen_rows - 1};
        SetConsoleWindowInfo(buffer, TRUE, &window);
        CONSOLE_CURSOR_INFO shown{25, TRUE};
        SetConsoleCursorInfo(buffer, &shown);
        SetConsoleActiveScreenBuffer(buffer);
        view_ = std::make_unique<ConsoleView>(buffer);
        view_->start(screen);
        screen.set_view(view_.get());
      }
    }
  }
  speaker_ = make_windows_speaker(output_ != nullptr);
  if (options.watch) {
    // The game goes on without watchers when the pipe cannot be had; start-up says why.
    try {
      watch_ = std::make_unique<WatchServer>(screen, watch_folder());
    } catch (const std::system_error& e) {
      watch_trouble_ = e.what();
    }
  }
  ready_ = true;
}

WindowsConsolePlatform::~WindowsConsolePlatform() {
  shutdown();
}

void WindowsConsolePlatform::shutdown() {
  if (shut_down_) return;
  shut_down_ = true;
  watch_.reset();
  screen.set_view(nullptr);
  // What is still queued for the caller gets its bound to go out.
  line_.reset();
  if (view_) {
    // The console's own buffer again, and on it what the visit showed last, readable.
    SetConsoleActiveScreenBuffer(output_);
    std::wstring text = windows::wide(plain_text(screen));
    DWORD written = 0;
    WriteConsoleW(output_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    view_.reset();
    screen_buffer_.reset();
  }
  if (input_) SetConsoleMode(input_, saved_input_mode_);
  SetConsoleCtrlHandler(on_console_control, FALSE);
  if (finished_event) SetEvent(finished_event);
}

void WindowsConsolePlatform::read_console_events() {
  if (!input_) return;
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(input_, &waiting) || waiting == 0) return;
    INPUT_RECORD records[64];
    DWORD got = 0;
    if (!ReadConsoleInputW(input_, records, std::min<DWORD>(waiting, 64), &got) || got == 0) return;
    for (DWORD i = 0; i < got; ++i) {
      const INPUT_RECORD& r = records[i];
      if (r.EventType != KEY_EVENT) continue;  // mouse, focus and menu events are no keys
      if (std::optional<Key> key = console_key(r.Event.KeyEvent))
        for (WORD n = 0; n < std::max<WORD>(1, r.Event.KeyEvent.wRepeatCount); ++n)
          keys_waiting_.push_back(*key);
    }
  }
}

std::optional<Key> WindowsConsolePlatform::Keys::read_key() {
  console_.read_console_events();
  if (!console_.keys_waiting_.empty()) {
    Key key = console_.keys_waiting_.front();
    console_.keys_waiting_.erase(console_.keys_waiting_.begin());
    return key;
  }
  if (console_.watch_) return console_.watch_->read_key();
  return std::nullopt;
}

void WindowsConsolePlatform::check_ending() {
  if (!ready_ || ending_thrown_ || shut_down_) return;
  const LONG control = pending_control;
  if (control < 0) return;
  ending_thrown_ = true;
  if (control == CTRL_C_EVENT || control == CTRL_BREAK_EVENT)
    throw ProgramEnd{exit_status::by_signal(2), "stopped by Ctrl-C"};
  // The window closed, or the user logged off: as a hang-up of the terminal.
  throw ProgramEnd{exit_status::by_signal(1), "stopped: the console window was closed"};
}

void WindowsConsolePlatform::wait(double until, Waiting) {
  check_ending();
  read_console_events();
  if (!keys_waiting_.empty() || (watch_ && watch_->keys_buffered())) return;
  double ahead = until - clock_.seconds();
  if (ahead < -43200) ahead += 86400;  // `until` lies past midnight
  if (ahead > 43200) ahead -= 86400;   // `until` was before midnight and has gone
  long ms = ahead <= 0 ? 0 : static_cast<long>(std::ceil(ahead * 1000));
  if (ms > 86400000) ms = 86400000;
  for (int soon : {line_ ? line_->wake_within_ms() : -1, watch_ ? watch_->wake_within_ms() : -1})
    if (soon >= 0 && soon < ms) ms = soon;

  HANDLE handles[3 + WatchServer::max_handles];
  DWORD n = 0;
  handles[n++] = ending_event;
  if (input_) handles[n++] = input_;
  if (line_ && line_->event()) handles[n++] = line_->event();
  if (watch_) n += static_cast<DWORD>(watch_->wait_handles(handles + n, WatchServer::max_handles));
  WaitForMultipleObjects(n, handles, FALSE, static_cast<DWORD>(ms));
  if (watch_) watch_->service();
  read_console_events();
  check_ending();
}

int WindowsConsolePlatform::sysop_handles(HANDLE* handles, int room) {
  read_console_events();
  if (!keys_waiting_.empty() || (watch_ && watch_->keys_buffered())) return -1;
  int n = 0;
  if (n < room) handles[n++] = ending_event;
  if (input_ && n < room) handles[n++] = input_;
  if (watch_ && room - n >= WatchServer::max_handles)
    n += watch_->wait_handles(handles + n, room - n);
  return n;
}

LineSpeed WindowsConsolePlatform::serial_speed(const std::string& device) {
  return windows::serial_speed_of(device);
}

OpenedLine WindowsConsolePlatform::open_line(const LineRequest& request) {
  OpenedLine opened;
  try {
    std::unique_ptr<windows::WindowsLine> line;
    if (request.kind == LineRequest::Kind::serial) {
      auto serial =
          std::make_unique<windows::SerialLine>(request.device, request.parity, request.data_bits);
      opened.speed = serial->speed();
      line = std::move(serial);
    } else if (request.telnet && request.in_fd == request.out_fd) {
      bool duplicated = false;
      std::string error;
      SOCKET socket = windows::adopt_socket(request.in_fd, duplicated, error);
      if (socket == INVALID_SOCKET) {
        opened.error = error;
        return opened;
      }
      line = std::make_unique<windows::SocketLine>(
          socket, duplicated, StreamOptions{request.telnet, request.utf8, request.rlogin});
    } else {
      opened.error =
          "a caller on standard input and output is not taken on Windows: the board "
          "hands the door a socket (DOOR32.SYS comm type 2) or a COM port";
      return opened;
    }
    // The sysop's keys and watchers are served while a send waits on the caller.
    line->wake_on([this](HANDLE* handles, int room) { return sysop_handles(handles, room); });
    line_ = std::move(line);
  } catch (const std::exception& e) {
    opened.error =
        (request.kind == LineRequest::Kind::serial ? request.device
                                                   : "handle " + std::to_string(request.in_fd)) +
        ": " + e.what();
    return opened;
  }
  opened.line = line_.get();
  return opened;
}

bool WindowsConsolePlatform::note(std::string_view line) {
  if (view_) return true;
  std::string text(line);
  text += '\n';
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  return false;
}

std::unique_ptr<Platform> make_console_platform() {
  return std::make_unique<WindowsConsolePlatform>(true, ConsoleOptions{true});
}

std::unique_ptr<Platform> make_headless_platform() {
  return std::make_unique<WindowsConsolePlatform>(false, ConsoleOptions{true});
}

}  // namespace dvs
