// The month of the bulletin: the statistics of the clock's month, or of the month just after it
// (a clock set back across the 1st), are shown under their month; any other month's are last
// month's, and the bulletin shows the clock's month empty.
#include <gtest/gtest.h>

#include "records/statistics.h"
#include "sysop/bulletin.h"

namespace dvs {
namespace {

TEST(BulletinMonth, TheStatisticsOfTheMonthTheDoorWouldGoOnWith) {
  UserStats stats = parse_user_stats("01-01-2027\r\n 0 \r\nAnn Lee, 1 , 0 , 500 \r\n");
  const struct {
    Date today;
    const char* month;
    bool shown;
  } cases[] = {
      {{2027, 1, 20}, "January", true},
      {{2026, 12, 31}, "January", true},    // the clock set back across the 1st
      {{2026, 11, 30}, "November", false},  // two months back: January is still to come
      {{2027, 2, 1}, "February", false},
      {{2027, 12, 31}, "December", false},  // January of the same year is long gone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.month);
    std::string text = bulletin_text("text", stats, GameRecords{}, c.today);
    EXPECT_NE(text.find(std::string("Scoreboard for the Month of ") + c.month), std::string::npos)
        << text;
    EXPECT_EQ(text.find("Ann Lee") != std::string::npos, c.shown) << text;
  }
}

}  // namespace
}  // namespace dvs
