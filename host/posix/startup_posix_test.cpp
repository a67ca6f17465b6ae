// Start-up on a POSIX system: the serial devices of the COM ports, and a drop file's folder
// named with control bytes.
#include <sys/stat.h>

#include <optional>
#include <string>

#include "host/control.h"
#include "host/platform/fake.h"
#include "tests/startup_fixture.h"

namespace dvs::testing {
namespace {

// COM1 to COM4 are the first four serial devices (the rest of the visit they start is
// TheCallersLineTimeAndMessages).
TEST_F(DropFileStartUp, TheCallersLineIsTheSerialDeviceOfItsComPort) {
  const struct {
    const char* port;
    std::string device;
  } cases[] = {{"COM1", "/dev/ttyS0"}, {"COM2:", "/dev/ttyS1"}, {"COM4", "/dev/ttyS3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    install(false);
    fake->end_when_script_ends = false;
    ASSERT_FALSE(start("DORINFO1.DEF", dorinfo(c.port, "38400 BAUD,N,8,1", "30")).has_value());
    EXPECT_EQ(fake->speed_device, c.device);
    ASSERT_TRUE(fake->line_request.has_value());
    EXPECT_EQ(fake->line_request->device, c.device);
  }
}

// The drop file's path in the reason the door stops with, said on stderr: the bytes of it that
// would command the sysop's terminal show as '?'.
TEST_F(DropFileStartUp, ThePathInTheReasonCannotCommandTheTerminal) {
  const std::string odd =
      "node\x1b[2J\x9b"
      "1";
  ASSERT_EQ(mkdir((folder_ + "/" + odd).c_str(), 0700), 0);
  std::optional<ProgramEnd> end =
      start(odd + "/DOOR32.SYS",
            "2\r\n250\r\n38400\r\nMystic\r\n1\r\nAnn Lee\r\nann\r\n100\r\n20\r\n1\r\n1\r\n");
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->status, exit_status::stopped);
  EXPECT_EQ(end->reason, folder_ +
                             "/node?[2J?1/DOOR32.SYS: line 2 names handle 250, which is "
                             "not an open socket");
}

}  // namespace
}  // namespace dvs::testing
