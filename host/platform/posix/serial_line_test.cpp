// A serial line on a pseudo-terminal standing in for the modem's port: the board's speed
// kept, the framing asked for, bytes both ways, the carrier and the port put back.
#include "host/platform/posix/serial_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tests/fd_helpers.h"

namespace dvs {
namespace {

using testing::arrived;
using testing::same_modes;

// A port as the board left it: a pseudo-terminal set to the given speed. The test keeps the
// device side open too, to look at its modes.
struct Port {
  explicit Port(speed_t speed) {
    if (openpty(&master, &device, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("pty");
    termios t{};
    tcgetattr(device, &t);
    cfsetospeed(&t, speed);
    cfsetispeed(&t, speed);
    tcsetattr(device, TCSANOW, &t);
    tcgetattr(device, &before);
    path = ttyname(device);
  }
  ~Port() {
    if (master >= 0) close(master);
    close(device);
  }
  termios now() const {
    termios t{};
    tcgetattr(device, &t);
    return t;
  }
  void type(const std::string& keys) {
    ASSERT_EQ(write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    for (int tries = 0; tries < 200; ++tries) {
      int waiting = 0;
      ioctl(device, FIONREAD, &waiting);
      if (waiting >= static_cast<int>(keys.size())) return;
      usleep(5000);
    }
  }
  int master = -1, device = -1;
  termios before{};
  std::string path;
};

TEST(SerialLine, FramingIsAsAskedAndTheSpeedAsFound) {
  struct Case {
    char parity;
    int data_bits;
    tcflag_t size, parity_bits;
  } cases[] = {
      {'N', 8, CS8, 0}, {'E', 7, CS7, PARENB}, {'O', 7, CS7, PARENB | PARODD},
      {'N', 7, CS7, 0}, {'E', 8, CS8, PARENB},
  };
  // As a board might leave a port: cooked, 7E2 at 2400 bits per second, no flow control.
  termios found{};
  found.c_iflag = ICRNL | IXON | ISTRIP;
  found.c_oflag = OPOST | ONLCR;
  found.c_lflag = ECHO | ICANON | ISIG;
  found.c_cflag = CS7 | PARENB | CSTOPB | HUPCL;
  cfsetospeed(&found, B2400);
  cfsetispeed(&found, B2400);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.parity) + std::to_string(c.data_bits));
    termios t = serial_modes(found, c.parity, c.data_bits);
    EXPECT_EQ(t.c_cflag & CSIZE, c.size);
    EXPECT_EQ(t.c_cflag & (PARENB | PARODD), c.parity_bits);
    EXPECT_EQ(t.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(t.c_cflag & (CRTSCTS | CLOCAL | CREAD | HUPCL),
              static_cast<tcflag_t>(CRTSCTS | CLOCAL | CREAD | HUPCL));
    EXPECT_EQ(cfgetospeed(&t), static_cast<speed_t>(B2400));
    EXPECT_EQ(cfgetispeed(&t), static_cast<speed_t>(B2400));
    EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (ICRNL | IXON | ISTRIP), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
  }
}

TEST(SerialLine, KeepsTheBoardsSpeedAndCarriesBytes) {
  struct Case {
    speed_t speed;
    int bps;
    char parity;
    int data_bits;
  } cases[] = {
      {B38400, 38400, 'N', 8},
      {B2400, 2400, 'E', 7},
      {B115200, 115200, 'O', 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bps) + " " + c.parity + std::to_string(c.data_bits));
    Port port(c.speed);
    {
      SerialLine line(port.path, c.parity, c.data_bits);
      EXPECT_EQ(line.speed(), c.bps);
      // A pseudo-terminal always keeps 8 bits without parity; what it keeps of the rest shows
      // the modes were set.
      termios t = port.now();
      EXPECT_EQ(cfgetospeed(&t), c.speed);
      EXPECT_EQ(cfgetispeed(&t), c.speed);
      EXPECT_EQ(t.c_cflag & PARODD, c.parity == 'O' ? static_cast<tcflag_t>(PARODD) : 0u);
      EXPECT_EQ(t.c_cflag & (CRTSCTS | CLOCAL), static_cast<tcflag_t>(CRTSCTS | CLOCAL));
      EXPECT_EQ(t.c_lflag & (ECHO | ICANON | ISIG), 0u);
      EXPECT_EQ(t.c_oflag & OPOST, 0u);

      EXPECT_TRUE(line.carrier());
      port.type("Hi\x03\r\n");
      std::string got;
      while (line.byte_waiting()) got += static_cast<char>(line.read_byte());
      EXPECT_EQ(got, "Hi\x03\r");
      line.send("Welcome\r\n");
      EXPECT_EQ(arrived(port.master), "Welcome\r\n");
    }
    EXPECT_TRUE(same_modes(port.now(), port.before));
    termios after = port.now();
    EXPECT_EQ(cfgetospeed(&after), c.speed);
  }
}

TEST(SerialLine, ThePortClosingDropsTheCarrier) {
  Port port(B9600);
  SerialLine line(port.path);
  ASSERT_TRUE(line.carrier());
  close(port.master);
  port.master = -1;
  EXPECT_FALSE(line.carrier());
  EXPECT_FALSE(line.byte_waiting());
  EXPECT_EQ(line.poll_fd(), -1);
  line.send("Goodbye\r\n");
}

TEST(SerialLine, ACallerWhoTakesNothingCostsOneBound) {
  Port port(B38400);
  SerialLine line(port.path, 'N', 8, {.bound = 0.2});
  EXPECT_THROW(line.send(std::string(100000, 'x')), LineTimeout);
  EXPECT_TRUE(line.carrier());
  // The caller takes it after all: the rest follows on the next try.
  std::string got;
  for (int round = 0; round < 1000 && got.size() < 100000; ++round) {
    got += arrived(port.master, 10);
    try {
      line.send("");
    } catch (const LineTimeout&) {
    }
  }
  got += arrived(port.master);
  EXPECT_EQ(got, std::string(100000, 'x'));
}

TEST(SerialLine, ADeviceThatCannotServeIsAClearError) {
  try {
    SerialLine line("/nonexistent/ttyS9");
    FAIL() << "opened a missing device";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOENT);
    EXPECT_NE(std::string(e.what()).find("/nonexistent/ttyS9"), std::string::npos);
  }
  try {
    SerialLine line("/dev/null");
    FAIL() << "took /dev/null for a serial port";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ENOTTY);
  }
  Port port(B2400);
  EXPECT_THROW(SerialLine(port.path, 'M', 8), std::invalid_argument);
  EXPECT_THROW(SerialLine(port.path, 'N', 6), std::invalid_argument);
  EXPECT_TRUE(same_modes(port.now(), port.before));
}

}  // namespace
}  // namespace dvs
