/*
 * Prints one line through the host output and expects its text on screen.
 */
#include "host/output.h"
#include "tests/fixture.h"

namespace dvs::testing {
namespace {
class Smoke : public DoorTest {};
TEST_F(Smoke, PrintsLine) {
  print_line("hello");
  EXPECT_TRUE(screen_shows("hello"));
}
}  // namespace
}  // namespace dvs::testing
