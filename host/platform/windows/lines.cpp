#include "host/platform/windows/lines.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <stdexcept>

namespace dvs::windows {

namespace {

// Winsock, started once for the process (and never stopped: the process's end does that).
bool winsock_started() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

bool is_socket(SOCKET s) {
  int type = 0;
  int size = sizeof type;
  return getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) == 0;
}

}  // namespace

SOCKET adopt_socket(int handle, bool& duplicated, std::string& error) {
  duplicated = false;
  const std::string number = std::to_string(handle);
  if (!winsock_started()) {
    error = "Winsock cannot be started";
    return INVALID_SOCKET;
  }
  if (handle <= 0) {
    error = "handle " + number + " is not open";
    return INVALID_SOCKET;
  }
  SOCKET given = static_cast<SOCKET>(static_cast<uintptr_t>(handle));
  if (is_socket(given)) return given;
  // Inherited, the handle is the board's socket; a Winsock that knows only the sockets its own
  // process made takes a copy of it described to this process.
  WSAPROTOCOL_INFOW info{};
  if (WSADuplicateSocketW(given, GetCurrentProcessId(), &info) != 0) {
    error = GetHandleInformation(reinterpret_cast<HANDLE>(given), nullptr)
                ? "handle " + number + " is not a socket"
                : "handle " + number + " is not open";
    return INVALID_SOCKET;
  }
  SOCKET copy = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                           WSA_FLAG_OVERLAPPED);
  if (copy == INVALID_SOCKET) {
    error = "socket " + number + " cannot be used: " + error_text(WSAGetLastError());
    return INVALID_SOCKET;
  }
  duplicated = true;
  return copy;
}

// ---- what every line shares

WindowsLine::WindowsLine(SendLimits limits) : limits_(limits) {}

void WindowsLine::restore() {
  wake_ = nullptr;  // at the end nobody waits to be served: what is queued gets its bound
  send_rest_and_hang_up();
}

void WindowsLine::drain() {
  using Steady = std::chrono::steady_clock;
  const Steady::time_point deadline =
      Steady::now() +
      std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(limits_.bound));
  for (;;) {
    write_some();
    if (dropped_ || out_.empty()) return;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Steady::now()).count();
    if (left <= 0) break;
    constexpr int most_wake = 8;
    HANDLE handles[1 + most_wake];
    handles[0] = event_.get();
    int wake_count = wake_ ? wake_(handles + 1, most_wake) : 0;
    if (wake_count < 0) throw LineTimeout{};  // the sysop's keys are waiting already
    // A serial line's synchronous writes wait by themselves; its writes are looked at again.
    DWORD slice = static_cast<DWORD>(std::min<long long>(left, event_.valid() ? left : 50));
    DWORD r =
        event_.valid()
            ? WaitForMultipleObjects(static_cast<DWORD>(1 + wake_count), handles, FALSE, slice)
        : wake_count > 0
            ? WaitForMultipleObjects(static_cast<DWORD>(wake_count), handles + 1, FALSE, slice) + 1
            : (Sleep(slice), WAIT_TIMEOUT);
    // The sysop's keys: his keys are taken by the sender's retry, the bytes stay queued.
    if (r >= WAIT_OBJECT_0 + 1 && r < WAIT_OBJECT_0 + 1 + static_cast<DWORD>(wake_count))
      throw LineTimeout{};
  }
  if (out_.size() > limits_.queue_limit) {
    hang_up();
    return;
  }
  throw LineTimeout{};
}

// ---- a socket

SocketLine::SocketLine(SOCKET socket, bool owned, StreamOptions options)
    : WindowsLine(options.limits), socket_(socket), owned_(owned), codec_(options) {
  WSAEVENT event = WSACreateEvent();
  if (event == WSA_INVALID_EVENT) throw std::runtime_error(error_text(WSAGetLastError()));
  event_.reset(event);
  // The socket is non-blocking from here on; its event is signalled when bytes come, when the
  // connection ends and when a full buffer has room again.
  if (WSAEventSelect(socket_, event, FD_READ | FD_WRITE | FD_CLOSE) != 0)
    throw std::runtime_error(error_text(WSAGetLastError()));
}

SocketLine::~SocketLine() {
  restore();
  WSAEventSelect(socket_, nullptr, 0);
  // The board's own socket stays open for the board; a copy of it is this door's to close.
  if (owned_) closesocket(socket_);
}

bool SocketLine::fill() {
  WSANETWORKEVENTS happened{};
  WSAEnumNetworkEvents(socket_, event_.get(), &happened);  // resets the event
  char buf[4096];
  int n = recv(socket_, buf, sizeof buf, 0);
  if (n > 0) {
    received(std::string_view(buf, static_cast<size_t>(n)));
    return true;
  }
  if (n == 0) {
    hang_up();  // the caller has gone
    return false;
  }
  int error = WSAGetLastError();
  if (error == WSAEWOULDBLOCK || error == WSAEINTR) return false;
  hang_up();  // reset, aborted and the like: the caller is gone
  return false;
}

void SocketLine::write_some() {
  while (!dropped_ && !out_.empty()) {
    int n =
        ::send(socket_, out_.data(), static_cast<int>(std::min<size_t>(out_.size(), INT_MAX)), 0);
    if (n > 0) {
      out_.erase(0, static_cast<size_t>(n));
      continue;
    }
    int error = n == 0 ? WSAEWOULDBLOCK : WSAGetLastError();
    if (error == WSAEWOULDBLOCK || error == WSAEINTR) return;
    hang_up();
  }
}

void SocketLine::received(std::string_view wire) {
  codec_.received(wire);
  typed(codec_.take_typed());
}

void SocketLine::input_quiet() {
  codec_.quiet();
  typed(codec_.take_typed());
}

int SocketLine::wake_within_ms() {
  int soon = codec_.wake_within_ms();
  typed(codec_.take_typed());
  return soon;
}

void SocketLine::encode(std::string_view bytes) {
  wire_.clear();
  codec_.encode(bytes, wire_);
  queue(wire_);
}

// ---- a serial port

namespace {

// "handle N": the open handle a board passed; otherwise a device to open.
bool handle_named(const std::string& device, HANDLE& handle) {
  constexpr std::string_view prefix = "handle ";
  if (device.compare(0, prefix.size(), prefix) != 0) return false;
  handle = reinterpret_cast<HANDLE>(
      static_cast<intptr_t>(std::strtoll(device.c_str() + prefix.size(), nullptr, 10)));
  return true;
}

// The board's line as the door reads and writes it: reads that return what has come at once,
// writes that give up after a moment so that a send's bound is kept.
bool set_timeouts(HANDLE port) {
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.ReadTotalTimeoutMultiplier = 0;
  timeouts.ReadTotalTimeoutConstant = 0;
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = 100;
  return SetCommTimeouts(port, &timeouts) != 0;
}

long modem_speed(DWORD baud) {
  switch (baud) {
    case 300:
    case 600:
    case 1200:
    case 2400:
    case 4800:
    case 9600:
    case 14400:
    case 19200:
    case 28800:
    case 38400:
    case 57600:
    case 115200:
    case 230400:
    case 460800:
    case 921600:
      return static_cast<long>(baud);
    default:
      return 0;
  }
}

}  // namespace

LineSpeed serial_speed_of(const std::string& device) {
  HANDLE port = INVALID_HANDLE_VALUE;
  bool borrowed = handle_named(device, port);
  if (!borrowed)
    port = CreateFileW(wide(device).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE || port == nullptr)
    return LineSpeed{0, device + ": " + error_text(GetLastError())};
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  LineSpeed speed;
  if (GetCommState(port, &dcb))
    speed.speed = modem_speed(dcb.BaudRate);
  else
    speed.error = device + ": " + error_text(GetLastError());
  if (!borrowed) CloseHandle(port);
  return speed;
}

SerialLine::SerialLine(const std::string& device, char parity, int data_bits, SendLimits limits)
    : WindowsLine(limits) {
  if (handle_named(device, port_)) {
    owned_ = false;
  } else {
    port_ = CreateFileW(wide(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                        OPEN_EXISTING, 0, nullptr);
  }
  if (port_ == INVALID_HANDLE_VALUE || port_ == nullptr)
    throw std::runtime_error(error_text(GetLastError()));
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  if (!GetCommState(port_, &dcb)) throw std::runtime_error(error_text(GetLastError()));
  speed_ = modem_speed(dcb.BaudRate);
  // The speed as the board left it; the framing the drop file names; hardware flow control.
  dcb.ByteSize = static_cast<BYTE>(data_bits == 7 ? 7 : 8);
  dcb.Parity = parity == 'E' ? EVENPARITY : parity == 'O' ? ODDPARITY : NOPARITY;
  dcb.fParity = dcb.Parity != NOPARITY;
  dcb.StopBits = ONESTOPBIT;
  dcb.fOutxCtsFlow = TRUE;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fOutX = dcb.fInX = FALSE;
  dcb.fBinary = TRUE;
  if (!SetCommState(port_, &dcb) || !set_timeouts(port_))
    throw std::runtime_error(error_text(GetLastError()));
}

SerialLine::~SerialLine() {
  restore();
  if (owned_) CloseHandle(port_);
}

bool SerialLine::fill() {
  char buf[512];
  DWORD got = 0;
  if (!ReadFile(port_, buf, sizeof buf, &got, nullptr)) {
    hang_up();
    return false;
  }
  if (got == 0) return false;
  received(std::string_view(buf, got));
  return true;
}

void SerialLine::write_some() {
  while (!dropped_ && !out_.empty()) {
    DWORD put = 0;
    if (!WriteFile(port_, out_.data(), static_cast<DWORD>(std::min<size_t>(out_.size(), 4096)),
                   &put, nullptr)) {
      hang_up();
      return;
    }
    if (put == 0) return;  // the modem holds us back (CTS): tried again later
    out_.erase(0, put);
  }
}

bool SerialLine::carrier_detect() {
  DWORD status = 0;
  // A port that cannot say (a null modem without the line) counts as carrying.
  if (!GetCommModemStatus(port_, &status)) return true;
  return (status & MS_RLSD_ON) != 0;
}

int SerialLine::wake_within_ms() {
  // Nothing signals the door when a byte or a carrier change comes on a port it reads as the
  // board opened it: the wait looks at the line ten times a second.
  return 100;
}

}  // namespace dvs::windows
