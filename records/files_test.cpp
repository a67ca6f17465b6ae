#include "records/files.h"

#include <cerrno>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/control.h"
#include "host/visit_state.h"
#include "records/game_records.h"
#include "records/statistics.h"
#include "tests/records_fixture.h"

namespace dvs::testing {
namespace {

struct Failure {
  FileStep step;
  const char* file;
  int error_number;
  const char* reason;
};

// A failure at any step of a records update stops the program with its reason, lets the lock
// go and leaves every file whole: its old text or its new one, never a part, and no temporary
// file behind.
class RecordFileFailures : public RecordsTest {
 protected:
  // Makes the failure wait for its step and runs `work`, which must stop the program with the
  // failure's reason once the lock is let go.
  template <class Work>
  void expect_stop(const Failure& f, Work&& work) {
    files().fail_next(f.step, f.error_number, f.file);
    try {
      work();
      ADD_FAILURE() << "the program did not stop";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, exit_status::stopped);
      EXPECT_EQ(end.reason, std::string("record files: ") + f.reason);
      EXPECT_TRUE(screen_shows("FILE ACCESS ERROR - STOPPING"));
      EXPECT_FALSE(files().locked());
    }
  }
  // The folder's files with their texts, the lock file left out.
  std::map<std::string, std::string> records() {
    std::map<std::string, std::string> texts = files().folder;
    texts.erase(record_files::lock);
    return texts;
  }
};

const std::string old_game_records =
    " 3 \r\nKing Ann\r\nKing Computer\r\n 30 \r\nKing Computer\r\nKing Bob\r\n"
    " 9 \r\nKing Computer\r\nKing Cy\r\n";

TEST_F(RecordFileFailures, GameRecordsRewrite) {
  const Failure failures[] = {
      {FileStep::lock, "DVS.lck", ENOLCK, "lock DVS.lck: No locks available"},
      {FileStep::open, "DVS.dat", EACCES, "open DVS.dat: Permission denied"},
      {FileStep::read, "DVS.dat", EIO, "read DVS.dat: Input/output error"},
      {FileStep::open, "DVS.dat.tmp", EROFS, "open DVS.dat.tmp: Read-only file system"},
      {FileStep::write, "DVS.dat.tmp", ENOSPC, "write DVS.dat.tmp: No space left on device"},
      {FileStep::sync, "DVS.dat.tmp", EIO, "fsync DVS.dat.tmp: Input/output error"},
      {FileStep::close, "DVS.dat.tmp", EDQUOT, "close DVS.dat.tmp: Disk quota exceeded"},
      {FileStep::rename, "DVS.dat.tmp", EBUSY, "rename DVS.dat.tmp: Device or resource busy"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.reason);
    install(false);
    visit().profile.ruler_name = "King Dee";
    write(record_files::game_records, old_game_records);
    war().game.month = 2;  // the shortest game yet
    war().game.player_won = true;
    expect_stop(f, [] { game_records_and_play_again(); });
    EXPECT_EQ(records(), (std::map<std::string, std::string>{{"DVS.dat", old_game_records}}));
  }
}

TEST_F(RecordFileFailures, StatisticsAndScoreboardAtTheTurnOfTheMonth) {
  const std::string old_stats = "11-30-2026\r\n 10 \r\nAnn Lee, 1 , 0 , 1234 \r\n";
  const std::string old_board = "November's scoreboard\r\n";
  // The update as it goes when nothing fails: statistics and scoreboard anew, and November's
  // scoreboard moved aside.
  auto set_up = [&] {
    install(false);
    write(record_files::user_stats, old_stats);
    write(record_files::this_month, old_board);
    visit().run.full_name = "Bob Day";
    war().game.player_won = true;
    war().player.score = 50;
    fake->responder = [] { return std::optional<std::string>(" "); };
  };
  set_up();
  record_game();
  const std::map<std::string, std::string> after = records();
  ASSERT_EQ(after.size(), 3u);
  ASSERT_EQ(after.at(record_files::last_month), old_board);
  const std::map<std::string, std::string> before = {{record_files::user_stats, old_stats},
                                                     {record_files::this_month, old_board}};

  const Failure failures[] = {
      {FileStep::sync, "DVS-user.dat.tmp", EIO, "fsync DVS-user.dat.tmp: Input/output error"},
      {FileStep::write, "DVS-best.asc.tmp", ENOSPC,
       "write DVS-best.asc.tmp: No space left on device"},
      {FileStep::sync, "DVS-best.asc.tmp", EIO, "fsync DVS-best.asc.tmp: Input/output error"},
      {FileStep::read, "DVS-best.asc", EIO, "read DVS-best.asc: Input/output error"},
      {FileStep::write, "DVS-last.asc.tmp", ENOSPC,
       "write DVS-last.asc.tmp: No space left on device"},
      {FileStep::rename, "DVS-last.asc.tmp", EIO, "rename DVS-last.asc.tmp: Input/output error"},
      {FileStep::rename, "DVS-user.dat.tmp", EIO, "rename DVS-user.dat.tmp: Input/output error"},
      {FileStep::rename, "DVS-best.asc.tmp", EIO, "rename DVS-best.asc.tmp: Input/output error"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.reason);
    set_up();
    expect_stop(f, [] { record_game(); });
    // Each file holds its old text or its new one, and no temporary file is left.
    const std::map<std::string, std::string> left = records();
    for (const auto& [name, text] : left) {
      SCOPED_TRACE(name);
      const bool old = before.count(name) && before.at(name) == text;
      EXPECT_TRUE(old || (after.count(name) && after.at(name) == text));
    }
    // Nothing old is lost: each old text is still in some file, or its file is new.
    for (const auto& [name, text] : before) {
      SCOPED_TRACE(name);
      bool kept = left.count(name) && left.at(name) == after.at(name);
      for (const auto& [other, other_text] : left) kept = kept || other_text == text;
      EXPECT_TRUE(kept);
    }
  }
}

TEST_F(RecordFileFailures, ARewriteSyncsTheNewFileBeforeItTakesTheOldOnesPlace) {
  write(record_files::game_records, old_game_records);
  files().steps.clear();
  rewrite_file(record_files::game_records, "new");
  EXPECT_EQ(files().steps,
            (std::vector<std::string>{"access .", "access DVS.dat", "open DVS.dat.tmp",
                                      "write DVS.dat.tmp", "fsync DVS.dat.tmp", "close DVS.dat.tmp",
                                      "rename DVS.dat.tmp DVS.dat"}));
  EXPECT_TRUE(files().synced(record_files::game_records));
  EXPECT_EQ(contents(record_files::game_records), "new");
}

TEST_F(RecordFileFailures, AMissingFileReadsAsEmptyAndIsDeletedQuietly) {
  EXPECT_EQ(read_file(record_files::game_records), "");
  remove_file(record_files::game_records);
  EXPECT_EQ(probe_file(record_files::game_records), 0);
  EXPECT_TRUE(exists(record_files::game_records));
}

}  // namespace
}  // namespace dvs::testing
