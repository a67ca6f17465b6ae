/*
 * Opens a serial device either to take it over as the caller's line or just to look at it. Taking
 * it over checks framing and opens the descriptor first, then records the speed and switches
 * modes, and the destructor undoes this in reverse. The look changes no modes and reports failure
 * as text, where opening the line throws.
 */
#include "host/platform/posix/serial_line.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace dvs {

namespace {

// Framing is checked before the open, so a bad request such as 'M' with 8 bits throws without
// touching the device.
int open_device(const std::string& path, char parity, int data_bits) {
  if ((parity != 'N' && parity != 'E' && parity != 'O') || (data_bits != 7 && data_bits != 8))
    throw std::invalid_argument("unsupported serial framing");
  // Non-blocking, so that opening does not wait for a carrier either.
  int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), path);
  if (!isatty(fd)) {
    // Saved first because close() may overwrite errno.
    int err = errno;
    close(fd);
    throw std::system_error(err, std::generic_category(), path);
  }
  return fd;
}

}  // namespace

int bits_per_second(speed_t speed) {
  static constexpr struct {
    speed_t code;
    int bps;
  } speeds[] = {{B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},
                {B150, 150},       {B200, 200},       {B300, 300},       {B600, 600},
                {B1200, 1200},     {B1800, 1800},     {B2400, 2400},     {B4800, 4800},
                {B9600, 9600},     {B19200, 19200},   {B38400, 38400},   {B57600, 57600},
                {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B921600, 921600}};
  for (const auto& s : speeds) {
    if (s.code == speed) return s.bps;
  }
  return 0;
}

termios serial_modes(termios found, char parity, int data_bits) {
  // The speed bits are left alone: the board set the speed its modem link runs at.
  termios t = raw_modes(found);
  // CSIZE is a multi-bit field, so the old size must be cleared before the new one is or-ed in.
  // With 'O' and 7, the result holds CS7, PARENB and PARODD.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
  t.c_cflag |= (data_bits == 7 ? CS7 : CS8) | CREAD | CLOCAL | CRTSCTS;
  if (parity != 'N') t.c_cflag |= PARENB;
  if (parity == 'O') t.c_cflag |= PARODD;
  return t;
}

SerialDeviceState inspect_serial_device(const std::string& path) {
  SerialDeviceState state;
  int fd = open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    state.error = path + ": " + std::strerror(errno);
    return state;
  }
  termios found{};
  if (!isatty(fd) || tcgetattr(fd, &found) != 0) {
    state.error = path + ": " + std::strerror(errno);
    close(fd);
    return state;
  }
  state.speed = bits_per_second(cfgetospeed(&found));
  int lines = 0;
  state.modem_lines = ioctl(fd, TIOCMGET, &lines) == 0;
  // False also when the modem lines cannot be read, so check modem_lines before taking it as a
  // lost carrier.
  state.carrier = state.modem_lines && (lines & TIOCM_CD) != 0;
  close(fd);
  return state;
}

SerialLine::SerialLine(const std::string& path, char parity, int data_bits, SendLimits limits)
    : SerialLine(open_device(path, parity, data_bits), parity, data_bits, limits) {}

SerialLine::SerialLine(int fd, char parity, int data_bits, SendLimits limits)
    : FdLine(fd, fd, limits) {
  termios found{};
  tcgetattr(fd, &found);
  speed_ = bits_per_second(cfgetospeed(&found));
  set_modes(found, serial_modes(found, parity, data_bits));
  int lines = 0;
  modem_lines_ = ioctl(fd, TIOCMGET, &lines) == 0;
}

SerialLine::~SerialLine() {
  // Needs the descriptor still open, so it comes before close().
  restore();
  close(in_fd());
}

bool SerialLine::carrier_detect() {
  int lines = 0;
  // Without readable modem lines there is no evidence of a lost carrier, so it counts as present.
  if (!modem_lines_ || ioctl(in_fd(), TIOCMGET, &lines) != 0) return true;
  return (lines & TIOCM_CD) != 0;
}

}  // namespace dvs
