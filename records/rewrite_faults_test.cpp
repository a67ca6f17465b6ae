// Every step of every update of the records, failed in turn: the door stops and says which file
// and why, each file holds its old text or its new one, no temporary file is left, and the next
// game finds everything the failed one had.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/control.h"
#include "host/visit_state.h"
#include "records/files.h"
#include "records/game_records.h"
#include "records/statistics.h"
#include "tests/records_fixture.h"

namespace dvs::testing {
namespace {

const std::string october_board = "October's scoreboard\r\n";
const std::string november_board = "November's scoreboard\r\n";
const std::string old_game_records =
    " 3 \r\nKing Ann\r\nKing Computer\r\n 30 \r\nKing Computer\r\nKing Bob\r\n"
    " 9 \r\nKing Computer\r\nKing Cy\r\n";

class EveryStepFails : public RecordsTest {
 protected:
  struct Scenario {
    const char* what;
    std::function<void()> set_up;  // the folder before the update
    std::function<void()> work;    // the update
    // Checked after a failed update and one more update that went through.
    std::function<void()> check_next;
  };

  // The folder's files with their texts, the lock file left out.
  std::map<std::string, std::string> records() {
    std::map<std::string, std::string> texts = files().folder;
    texts.erase(record_files::lock);
    return texts;
  }
  // Every record file there reads without a line skipped.
  void expect_all_clean() {
    std::vector<SkippedLine> skipped;
    if (exists(record_files::user_stats))
      parse_user_stats(contents(record_files::user_stats), &skipped);
    if (exists(record_files::game_records))
      parse_game_records(contents(record_files::game_records), &skipped);
    EXPECT_TRUE(skipped.empty()) << "line " << skipped[0].line << ": " << skipped[0].why;
  }

  void fail_each_step(const Scenario& s) {
    SCOPED_TRACE(s.what);
    install(false);
    s.set_up();
    const std::map<std::string, std::string> before = records();
    files().steps.clear();
    s.work();
    const std::map<std::string, std::string> after = records();
    const std::vector<std::string> steps = files().steps;
    ASSERT_FALSE(steps.empty());
    int stops = 0;
    for (size_t k = 0; k < steps.size(); ++k) {
      SCOPED_TRACE("failing step " + std::to_string(k) + ": " + steps[k]);
      install(false);
      s.set_up();
      files().steps.clear();
      files().fail_step(k, EIO);
      // The step's operation and file, as the reason names them ("rename DVS.dat.tmp").
      std::string doing = steps[k].substr(0, steps[k].find(' ', steps[k].find(' ') + 1));
      std::optional<std::string> reason;
      try {
        s.work();
      } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, exit_status::stopped);
        reason = end.reason;
      }
      const std::map<std::string, std::string> left = records();
      if (reason) {
        ++stops;
        EXPECT_EQ(*reason, "record files: " + doing + ": Input/output error");
        EXPECT_TRUE(screen_shows("FILE ACCESS ERROR - STOPPING"));
        EXPECT_FALSE(files().locked());
        // Each file holds its old text or its new one, and no temporary file is left.
        for (const auto& [name, text] : left) {
          SCOPED_TRACE(name);
          // A file whose removal was the failing step is still there; the next lock removes it.
          if (doing == "delete " + name) continue;
          // A missing file is probed for by opening it, which leaves it empty: still missing.
          if (!before.count(name) && text.empty()) continue;
          bool old = before.count(name) && before.at(name) == text;
          EXPECT_TRUE(old || (after.count(name) && after.at(name) == text));
        }
        // Nothing old is lost: each old text is still in some file, or its file is new.
        for (const auto& [name, text] : before) {
          SCOPED_TRACE(name);
          bool kept = left.count(name) && after.count(name) && left.at(name) == after.at(name);
          for (const auto& [other, other_text] : left) kept = kept || other_text == text;
          EXPECT_TRUE(kept);
        }
      } else {
        // Only a step the update can do without goes by quietly: letting the lock go, which
        // cannot fail, and the listing of the folder that looks for what a killed door left.
        EXPECT_TRUE(steps[k].rfind("unlock ", 0) == 0 || steps[k] == "open .") << steps[k];
        EXPECT_EQ(left, after);
      }
      // The next game goes through and finds everything.
      files().steps.clear();
      s.work();
      expect_all_clean();
      s.check_next();
      if (HasFailure()) return;
    }
    EXPECT_GT(stops, 0);
  }
};

TEST_F(EveryStepFails, StatisticsAndScoreboardInTheSameMonth) {
  fail_each_step(
      {"same month",
       [&] {
         write(record_files::user_stats, "12-01-2026\r\n 10 \r\nAnn Lee, 1 , 0 , 1234 \r\n");
         write(record_files::this_month, november_board);
         write(record_files::last_month, october_board);
       },
       [&] { play("Bob Day", true, 50, 7); },
       [&] {
         UserStats s = stats();
         ASSERT_EQ(s.records.size(), 2u);
         EXPECT_EQ(s.records[0].name, "Ann Lee");
         EXPECT_EQ(s.records[1].name, "Bob Day");
         EXPECT_GE(s.records[1].wins, 1);
         EXPECT_EQ(contents(record_files::last_month), october_board);
         EXPECT_NE(contents(record_files::this_month).find("Bob Day"), std::string::npos);
       }});
}

TEST_F(EveryStepFails, TheMonthChange) {
  fail_each_step(
      {"month change",
       [&] {
         write(record_files::user_stats, "11-30-2026\r\n 10 \r\nAnn Lee, 1 , 0 , 1234 \r\n");
         write(record_files::this_month, november_board);
         write(record_files::last_month, october_board);
       },
       [&] { play("Bob Day", true, 50, 7); },
       [&] {
         // November's scoreboard is last month's, whatever moment the first
         // update stopped at; December has Bob alone.
         EXPECT_EQ(contents(record_files::last_month), november_board);
         UserStats s = stats();
         EXPECT_EQ(s.date, "12-16-2026");
         ASSERT_EQ(s.records.size(), 1u);
         EXPECT_EQ(s.records[0].name, "Bob Day");
         EXPECT_NE(contents(record_files::this_month).find("December"), std::string::npos);
       }});
}

TEST_F(EveryStepFails, TheFirstGameEver) {
  fail_each_step({"first game", [] {}, [&] { play("Bob Day", true, 50, 7); },
                  [&] {
                    ASSERT_EQ(stats().records.size(), 1u);
                    EXPECT_FALSE(exists(record_files::last_month));
                  }});
}

TEST_F(EveryStepFails, TheGameRecords) {
  fail_each_step({"game records", [&] { write(record_files::game_records, old_game_records); },
                  [&] {
                    visit().profile.ruler_name = "King Dee";
                    war().game.month = 2;
                    war().game.player_won = true;
                    keyboard().script.answer("N");
                    game_records_and_play_again();
                  },
                  [&] {
                    GameRecords r = parse_game_records(contents(record_files::game_records));
                    EXPECT_EQ(r.shortest.winner, "King Dee");
                    EXPECT_EQ(r.longest.length, 30);
                    EXPECT_EQ(r.longest.loser, "King Bob");
                  }});
}

// All a game writes under one holding, the folder synced once after the last rename: stopped
// at any step, between the renames and that sync too, it loses nothing.
TEST_F(EveryStepFails, TheWholeEndOfAGame) {
  for (const bool month_change : {false, true}) {
    fail_each_step({month_change ? "a game's end at a month change" : "a game's end",
                    [&, month_change] {
                      write(record_files::user_stats,
                            std::string(month_change ? "11-30-2026" : "12-01-2026") +
                                "\r\n 10 \r\nAnn Lee, 1 , 0 , 1234 \r\n");
                      write(record_files::this_month, november_board);
                      write(record_files::last_month, october_board);
                      write(record_files::game_records, old_game_records);
                    },
                    [&] {
                      visit().run.full_name = "Bob Day";
                      visit().profile.ruler_name = "King Dee";
                      war().game.month = 2;
                      war().game.player_won = true;
                      war().player.score = 50;
                      fake->responder = [] { return std::optional<std::string>("N"); };
                      record_game_and_play_again();
                    },
                    [&, month_change] {
                      EXPECT_EQ(contents(record_files::last_month),
                                month_change ? november_board : october_board);
                      UserStats s = stats();
                      ASSERT_EQ(s.records.size(), month_change ? 1u : 2u);
                      EXPECT_EQ(s.records.back().name, "Bob Day");
                      GameRecords r = parse_game_records(contents(record_files::game_records));
                      EXPECT_EQ(r.shortest.winner, "King Dee");
                      EXPECT_EQ(r.longest.loser, "King Bob");
                      EXPECT_EQ(r.last.winner, "King Dee");
                      EXPECT_TRUE(files().renames_synced());
                    }});
  }
}

TEST_F(EveryStepFails, TheProbeAtTheStartOfAVisit) {
  fail_each_step(
      {"probe",
       [&] {
         write(record_files::user_stats, "12-01-2026\r\n 10 \r\n");
         write(record_files::game_records, old_game_records);
       },
       [] { check_records_folder(); },
       [&] {
         EXPECT_EQ(folder(), (std::vector<std::string>{"DVS-user.dat", "DVS.dat", "DVS.lck"}));
         EXPECT_EQ(contents(record_files::game_records), old_game_records);
       }});
}

TEST_F(EveryStepFails, TheScoreboardListing) {
  fail_each_step({"listing", [&] { write(record_files::this_month, november_board); },
                  [&] {
                    fake->responder = [] { return std::optional<std::string>(" "); };
                    show_text_file(record_files::this_month);
                  },
                  [&] { EXPECT_EQ(contents(record_files::this_month), november_board); }});
}

}  // namespace
}  // namespace dvs::testing
