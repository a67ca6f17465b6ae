// The caller's line on Windows: the Winsock socket a board hands over (telnet, as DOOR32.SYS's
// comm type 2 names it), or a serial port (a COM port, or the open handle of comm type 1).
// Reads never block and come with Enter made one byte 13; sends are queued and bounded in time,
// as on the other systems.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/platform/buffered_line.h"
#include "host/platform/line_codec.h"
#include "host/platform/platform.h"
#include "host/platform/windows/win.h"

namespace dvs::windows {

// The socket behind handle `handle` as this process may use it, or INVALID_SOCKET with the
// reason in `error`. A board hands its doors the socket as an inherited handle; Windows takes
// such a handle as a socket at once, and where it does not (wine's Winsock knows only the
// sockets of its own process) the handle is adopted through WSADuplicateSocketW. `duplicated`
// says whether the socket returned is a copy this process must close.
SOCKET adopt_socket(int handle, bool& duplicated, std::string& error);

// What a line and the console's waits share: the line's event, signalled when bytes have come,
// the connection has ended or there is room to send.
class WindowsLine : public BufferedLine {
 public:
  ~WindowsLine() override = default;

  HANDLE event() const { return event_.get(); }
  // Handles whose signal ends a send's wait early, so that the sysop's keys (the console, the
  // watch pipe) are not held up by a caller who takes nothing: the function writes them into
  // `handles` (at most `room`) and returns how many, or -1 when keys are waiting already.
  using WakeHandles = std::function<int(HANDLE* handles, int room)>;
  void wake_on(WakeHandles wake) { wake_ = std::move(wake); }
  // Gives what is queued one more bound to go out; the line is not used after it.
  void restore();

 protected:
  explicit WindowsLine(SendLimits limits);
  void drain() override;

  Handle event_;

 private:
  SendLimits limits_;
  WakeHandles wake_;
};

// A telnet (or RLogin) caller on a socket; the socket is left open for the board.
class SocketLine : public WindowsLine {
 public:
  SocketLine(SOCKET socket, bool owned, StreamOptions options);
  ~SocketLine() override;
  int wake_within_ms() override;

 protected:
  bool fill() override;
  void write_some() override;
  void received(std::string_view wire) override;
  void input_quiet() override;
  void encode(std::string_view bytes) override;

 private:
  SOCKET socket_;
  bool owned_;
  LineCodec codec_;
  std::string wire_;
};

// A caller on a serial port: `device` is a port ("\\.\COM1") or "handle N", the open handle a
// board passed. Carrier is the modem's carrier detect.
class SerialLine : public WindowsLine {
 public:
  SerialLine(const std::string& device, char parity, int data_bits, SendLimits limits = {});
  ~SerialLine() override;
  long speed() const { return speed_; }
  int wake_within_ms() override;

 protected:
  bool fill() override;
  void write_some() override;
  bool carrier_detect() override;

 private:
  HANDLE port_ = INVALID_HANDLE_VALUE;
  bool owned_ = true;
  long speed_ = 0;
};

// The speed a serial device is at, in bits per second (0 when none a modem runs at), or why it
// could not be read.
LineSpeed serial_speed_of(const std::string& device);

}  // namespace dvs::windows
