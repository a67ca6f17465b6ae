// The caller on a serial device (a modem on /dev/ttyS0 and the like): raw 8-bit or 7-bit
// frames with hardware flow control, at whatever speed the board left the port.
#pragma once

#include <string>

#include "host/platform/posix/fd_line.h"

namespace dvs {

// `found` as the door wants it: raw, the given parity and data bits, one stop bit, RTS/CTS
// flow control, modem lines not needed for reading; the speed as found.
termios serial_modes(termios found, char parity, int data_bits);

// What a serial device shows when opened read-only, as `dvs --check` looks at it without
// taking it over: its speed as the board left it and, where it has modem lines, its carrier.
struct SerialDeviceState {
  std::string error;  // why it cannot be the caller's line; empty when it can
  int speed = 0;      // bits per second (0 when none of the usual ones)
  bool modem_lines = false;
  bool carrier = false;  // data carrier detect, when it has modem lines
};
SerialDeviceState inspect_serial_device(const std::string& path);

// Opens the device for the door's use: parity 'N', 'E' or 'O', 7 or 8 data bits, one stop
// bit, RTS/CTS flow control. The speed is never changed. Carrier is DCD where the device has
// modem lines, else the device being open and not hung up. The device's modes are put back
// and it is closed at the end. Throws std::system_error when the device cannot be opened
// or is no terminal, std::invalid_argument for other framing.
// The speed a serial device is set to, in bits per second: 0 when it is none of the usual ones
// (B0 included, the speed of a line that has been hung up).
int bits_per_second(speed_t speed);

class SerialLine : public FdLine {
 public:
  explicit SerialLine(const std::string& path, char parity = 'N', int data_bits = 8,
                      SendLimits limits = {});
  ~SerialLine() override;

  // The speed the board left, in bits per second (0 when it is none of the usual ones).
  int speed() const { return speed_; }

  // Carrier detect going low wakes no wait (the line is opened with CLOCAL, so the device is
  // not hung up): a wait looks at it once a second.
  int wake_within_ms() override { return modem_lines_ ? carrier_check_ms : -1; }
  static constexpr int carrier_check_ms = 1000;

 protected:
  bool carrier_detect() override;

 private:
  SerialLine(int fd, char parity, int data_bits, SendLimits limits);

  int speed_ = 0;
  bool modem_lines_ = false;
};

}  // namespace dvs
