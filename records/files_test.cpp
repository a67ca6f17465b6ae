#include "records/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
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
      {FileStep::close, "DVS.dat.tmp", EFBIG, "close DVS.dat.tmp: File too large"},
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

// The end of a game writes everything under one holding of the lock: each file written, synced
// and renamed in place, then the folder synced once, after the last rename and before the lock
// is let go. The caller is shown what the two holdings of each half showed, byte for byte.
TEST_F(RecordFileFailures, AGameIsWrittenUnderOneHoldingWithOneSyncOfTheFolder) {
  auto set_up = [&] {
    remote();
    write(record_files::user_stats, "12-01-2026\r\n 10 \r\nAnn Lee, 1 , 0 , 1234 \r\n");
    write(record_files::this_month, "the scoreboard before\r\n");
    write(record_files::game_records, old_game_records);
    visit().run.full_name = "Bob Day";
    visit().profile.ruler_name = "King Dee";
    war().game.month = 2;
    war().game.player_won = true;
    war().player.score = 50;
    fake->responder = [] { return std::optional<std::string>("N"); };
    files().steps.clear();
  };
  set_up();
  record_game();
  game_records_and_play_again();
  const std::string shown_apart = sent();
  const std::map<std::string, std::string> written_apart = records();

  set_up();
  EXPECT_FALSE(record_game_and_play_again());
  EXPECT_EQ(sent(), shown_apart);
  EXPECT_EQ(records(), written_apart);

  const std::vector<std::string>& steps = files().steps;
  auto count = [&](const std::string& prefix) {
    return std::count_if(steps.begin(), steps.end(),
                         [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
  };
  auto last = [&](const std::string& prefix) {
    for (size_t i = steps.size(); i-- > 0;)
      if (steps[i].rfind(prefix, 0) == 0) return i;
    return steps.size();
  };
  EXPECT_EQ(count("lock DVS.lck"), 1);
  EXPECT_EQ(count("unlock DVS.lck"), 1);
  EXPECT_EQ(steps.back(), "unlock DVS.lck");
  std::vector<std::string> syncs, renames;
  for (const std::string& s : steps) {
    if (s.rfind("fsync ", 0) == 0) syncs.push_back(s);
    if (s.rfind("rename ", 0) == 0) renames.push_back(s);
  }
  EXPECT_EQ(syncs, (std::vector<std::string>{"fsync DVS-user.dat.tmp", "fsync DVS-best.asc.tmp",
                                             "fsync DVS.dat.tmp", "fsync ."}));
  EXPECT_EQ(renames, (std::vector<std::string>{"rename DVS-user.dat.tmp DVS-user.dat",
                                               "rename DVS-best.asc.tmp DVS-best.asc",
                                               "rename DVS.dat.tmp DVS.dat"}));
  EXPECT_GT(last("fsync ."), last("rename "));
  EXPECT_EQ(count("delete "), 0);
  EXPECT_TRUE(files().renames_synced());
  for (const char* name :
       {record_files::user_stats, record_files::this_month, record_files::game_records})
    EXPECT_TRUE(files().synced(name)) << name;
}

TEST_F(RecordFileFailures, AMissingFileReadsAsEmptyAndIsDeletedQuietly) {
  EXPECT_EQ(read_file(record_files::game_records), "");
  remove_file(record_files::game_records);
  EXPECT_EQ(probe_file(record_files::game_records), 0);
  EXPECT_TRUE(exists(record_files::game_records));
}

// The wait for the lock while other nodes hold it, in virtual time: each wait in the kernel's
// queue is a slice of a second on the fake folder.
class RecordsLockWait : public RecordsTest {
 protected:
  // Takes the lock as the end of a game does: "" once it is had, else why the door stopped.
  static std::string take() {
    try {
      under_records_lock([] {});
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.status, exit_status::stopped);
      return end.reason;
    }
    return "";
  }
};

TEST_F(RecordsLockWait, GivesUpOnlyWhenTheLockHasNotChangedHandsFor30Seconds) {
  struct Case {
    const char* what;
    bool marked;         // the holder left a mark in the lock file, "1234 7"
    double in_turn_for;  // seconds in which other nodes take the lock in turn, a new mark a second
    double free_after;   // seconds after which the lock is let go; 0 for never
    double given_up_at;  // seconds of waiting at which the door stops; 0 when it gets the lock
  };
  const Case cases[] = {
      {"held for ever, no mark", false, 0, 0, 30},
      {"held for ever by a door", true, 0, 0, 30},
      {"taken in turn for five minutes, then let go", true, 300, 300, 0},
      {"taken in turn for 100 seconds, then held", true, 100, 0, 130},
      {"held 29 seconds, then let go", true, 0, 29, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    install(false);
    if (c.marked) files().folder[record_files::lock] = "1234 7\n";
    const double start = clock().absolute;
    long holder = 1234;
    unsigned long long turns = 0;
    files().other_holders = [&] {
      const double waited = clock().absolute - start;
      if (c.free_after > 0 && waited >= c.free_after) return 0;
      if (waited < c.in_turn_for) {
        holder = 1235 + static_cast<long>(waited);
        files().folder[record_files::lock] = lock_mark(holder, 7 + ++turns) + "\n";
      }
      return EWOULDBLOCK;
    };
    const std::string reason = take();
    const double waited = clock().absolute - start;
    if (c.given_up_at == 0) {
      EXPECT_EQ(reason, "");
      EXPECT_GE(waited, c.free_after);
      // This node's mark, counting on from the last one.
      EXPECT_EQ(files().folder[record_files::lock],
                lock_mark(4242, c.marked ? 8 + turns : 1) + "\n");
    } else {
      std::string expected = "record files: lock DVS.lck: no node has let it go for 30 seconds";
      if (c.marked) expected += " (the last to take it was process " + std::to_string(holder) + ")";
      EXPECT_EQ(reason, expected);
      EXPECT_TRUE(screen_shows("FILE ACCESS ERROR - STOPPING"));
      // Virtual time: the bound is counted from the last change of hands, to within a slice.
      EXPECT_GE(waited, c.given_up_at);
      EXPECT_LE(waited, c.given_up_at + 2 * records_lock_slice);
    }
    EXPECT_FALSE(files().locked());
  }
}

// A node that waited a second or more for the lock says so in DVS.LOG, naming itself; one that
// had it at once writes nothing there.
TEST_F(RecordsLockWait, ALongWaitIsNotedInTheLog) {
  struct Case {
    const char* what;
    double free_after;  // seconds after which the other nodes let the lock go
    const char* node;
    const char* noted;  // what the line says before the seconds; "" for no line
  };
  const Case cases[] = {
      {"had at once", 0, "7", ""},
      {"three seconds", 3, "7", "Node 7: Ann Lee waited "},
      {"three seconds, no node", 3, "", "Ann Lee waited "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    install(false);
    visit().run.first_name = "Ann";
    visit().run.last_name = "Lee";
    visit().run.node = c.node;
    const double start = clock().absolute;
    files().other_holders = [&] {
      return clock().absolute - start >= c.free_after ? 0 : EWOULDBLOCK;
    };
    ASSERT_EQ(take(), "");
    const std::string log = files().folder["DVS.LOG"];
    if (*c.noted == 0) {
      EXPECT_EQ(log, "");
      continue;
    }
    const size_t at = log.find(c.noted);
    ASSERT_NE(at, std::string::npos) << log;
    const double seconds = std::atof(log.c_str() + at + std::strlen(c.noted));
    EXPECT_GE(seconds, c.free_after);
    EXPECT_LE(seconds, c.free_after + records_lock_slice);
    EXPECT_NE(log.find(" seconds for the records' lock\r\n", at), std::string::npos) << log;
  }
}

TEST_F(RecordsLockWait, ASignalEndsTheWaitAtOnce) {
  struct Case {
    const char* what;
    std::optional<ProgramEnd> end;  // what the console makes of the signal
    const char* reason;
  };
  const Case cases[] = {
      {"terminate", ProgramEnd{exit_status::by_signal(15), "stopped by signal 15 (Terminated)"},
       "record files: lock DVS.lck: stopped by signal 15 (Terminated) while another node held it"},
      // A resize, or a hang-up on a caller's line (his carrier drops, and his game is still
      // recorded): the wait goes on.
      {"a signal that does not end the door", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    install(false);
    const double start = clock().absolute;
    int waits = 0;
    files().other_holders = [&] {
      if (++waits > 3) return 0;
      fake->pending_end = c.end;
      return EINTR;
    };
    EXPECT_EQ(take(), c.reason);
    EXPECT_EQ(waits, c.end ? 1 : 4);
    EXPECT_LT(clock().absolute - start, records_lock_slice);
    EXPECT_FALSE(files().locked());
  }
}

}  // namespace
}  // namespace dvs::testing
