// How long the end of a game holds the records' lock: plays the end of `games` games, one after
// another, on a records folder of the real disk that `callers` callers share this month, and
// times every holding of DVS.lck from the moment it is had to the moment it is let go. Prints
// the holdings a game takes, the time a game holds the lock in all (median, p99, longest) and
// the same for each holding. Nothing else runs: the lock is never waited for.
//
//   records_hold [games, default 500] [callers, default 300] [folder, default a new one in /tmp]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/measure.h"
#include "game/state.h"
#include "host/platform/fake.h"
#include "host/visit_state.h"
#include "records/game_records.h"
#include "records/statistics.h"

namespace {

namespace fs = std::filesystem;

// The real disk, with every holding of a lock timed.
class TimedFiles : public dvs::Files {
 public:
  std::vector<double> holdings;  // seconds, in the order they ended

  class TimedLock : public dvs::FileLock {
   public:
    TimedLock(std::unique_ptr<dvs::FileLock> lock, std::vector<double>& holdings)
        : lock_(std::move(lock)), holdings_(holdings), since_(bench::monotonic()) {}
    ~TimedLock() override {
      lock_.reset();
      holdings_.push_back(bench::monotonic() - since_);
    }

   private:
    std::unique_ptr<dvs::FileLock> lock_;
    std::vector<double>& holdings_;
    double since_;
  };

  dvs::FileStatus read(const std::string& name, std::string& contents, size_t most) override {
    return disk_->read(name, contents, most);
  }
  dvs::FileStatus probe(const std::string& name, std::int64_t& length) override {
    return disk_->probe(name, length);
  }
  dvs::FileStatus create(const std::string& name, const std::string& like,
                         std::unique_ptr<dvs::WritableFile>& file) override {
    return disk_->create(name, like, file);
  }
  dvs::FileStatus rename(const std::string& from, const std::string& to) override {
    return disk_->rename(from, to);
  }
  dvs::FileStatus rename_unsynced(const std::string& from, const std::string& to) override {
    return disk_->rename_unsynced(from, to);
  }
  dvs::FileStatus sync_folder(const std::string& folder) override {
    return disk_->sync_folder(folder);
  }
  dvs::FileStatus remove(const std::string& name) override { return disk_->remove(name); }
  dvs::FileStatus append(const std::string& name, std::string_view bytes) override {
    return disk_->append(name, bytes);
  }
  dvs::FileStatus lock(const std::string& name, std::unique_ptr<dvs::FileLock>& lock) override {
    dvs::FileStatus status = disk_->lock(name, lock);
    if (status.ok()) lock = std::make_unique<TimedLock>(std::move(lock), holdings);
    return status;
  }
  dvs::FileStatus try_lock(const std::string& name, std::unique_ptr<dvs::FileLock>& lock,
                           double patience) override {
    dvs::FileStatus status = disk_->try_lock(name, lock, patience);
    if (status.ok()) lock = std::make_unique<TimedLock>(std::move(lock), holdings);
    return status;
  }
  // The records' lock: timed from the wait that takes it to the moment it is let go.
  class TimedQueuedLock : public dvs::QueuedLock {
   public:
    TimedQueuedLock(std::unique_ptr<dvs::QueuedLock> lock, std::vector<double>& holdings)
        : lock_(std::move(lock)), holdings_(holdings) {}
    ~TimedQueuedLock() override {
      lock_.reset();
      if (since_ > 0) holdings_.push_back(bench::monotonic() - since_);
    }
    dvs::FileStatus wait(double slice) override {
      dvs::FileStatus status = lock_->wait(slice);
      if (status.ok()) since_ = bench::monotonic();
      return status;
    }
    std::string mark() override { return lock_->mark(); }

   private:
    std::unique_ptr<dvs::QueuedLock> lock_;
    std::vector<double>& holdings_;
    double since_ = 0;
  };
  dvs::FileStatus open_queued_lock(const std::string& name,
                                   std::unique_ptr<dvs::QueuedLock>& lock) override {
    dvs::FileStatus status = disk_->open_queued_lock(name, lock);
    if (status.ok()) lock = std::make_unique<TimedQueuedLock>(std::move(lock), holdings);
    return status;
  }
  dvs::FileStatus check_writable(const std::string& name) override {
    return disk_->check_writable(name);
  }
  dvs::FileStatus list(const std::string& folder, std::vector<std::string>& names) override {
    return disk_->list(folder, names);
  }
  dvs::FileStatus make_folder(const std::string& name) override { return disk_->make_folder(name); }
  dvs::FileStatus create_new(const std::string& name, std::string_view bytes) override {
    return disk_->create_new(name, bytes);
  }
  dvs::FileStatus append_unsynced(const std::string& name, std::string_view bytes) override {
    return disk_->append_unsynced(name, bytes);
  }
  dvs::FileStatus sync_all(const std::string& name) override { return disk_->sync_all(name); }

 private:
  std::unique_ptr<dvs::Files> disk_ = dvs::make_disk_files();
};

// One game of caller `caller` ends: its records are written and shown, and "N" is the answer to
// every question (a page of the scoreboard, play again).
void end_game(int game, int caller, dvs::FakePlatform& fake) {
  dvs::reset_war();
  dvs::visit().run.full_name = "Caller " + std::to_string(caller);
  dvs::visit().profile.ruler_name = "King " + std::to_string(caller);
  dvs::war().game.month = static_cast<float>(1 + game % 40);
  dvs::war().game.player_won = game % 3 == 0;
  dvs::war().player.score = static_cast<float>(100 + game);
  dvs::war().computer.score = static_cast<float>(50 + game);
  fake.responder = [] { return std::optional<std::string>("N"); };
  dvs::record_game_and_play_again();
}

double at_rank(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(index, values.size() - 1)];
}

void print_times(const char* what, const std::vector<double>& seconds) {
  std::printf("%-22s median %7.3f ms   p99 %7.3f ms   longest %7.3f ms\n", what,
              at_rank(seconds, 0.5) * 1e3, at_rank(seconds, 0.99) * 1e3,
              at_rank(seconds, 1.0) * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  const int games = argc > 1 ? std::atoi(argv[1]) : 500;
  const int callers = argc > 2 ? std::atoi(argv[2]) : 300;
  std::string folder;
  if (argc > 3) {
    folder = argv[3];
    fs::create_directories(folder);
  } else {
    std::string pattern = (fs::temp_directory_path() / "dvs-hold-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
      std::perror("records_hold: mkdtemp");
      return 1;
    }
    folder = pattern;
  }
  if (games < 1 || callers < 1 || chdir(folder.c_str()) != 0) {
    std::fprintf(stderr, "usage: records_hold [games] [callers] [folder]\n");
    return 2;
  }

  auto owned = std::make_unique<dvs::FakePlatform>();
  dvs::FakePlatform& fake = *owned;
  auto timed = std::make_unique<TimedFiles>();
  TimedFiles& files = *timed;
  fake.set_files(std::move(timed));
  dvs::set_platform(std::move(owned));
  dvs::reset_visit();
  dvs::visit().run.local_mode = true;
  dvs::visit().run.bbs_name = "DOS";
  dvs::visit().run.end_time = fake.fake_clock().seconds() + 28800;

  // Every caller's first game of the month, untimed: the files have their size from then on.
  for (int c = 0; c < callers; ++c) end_game(c, c, fake);

  std::vector<double> per_game, per_holding;
  size_t holdings = 0;
  for (int g = 0; g < games; ++g) {
    files.holdings.clear();
    end_game(g, g % callers, fake);
    double total = 0;
    for (double h : files.holdings) total += h;
    per_game.push_back(total);
    per_holding.insert(per_holding.end(), files.holdings.begin(), files.holdings.end());
    holdings += files.holdings.size();
  }

  std::printf("records_hold: %d games of %d callers in %s\n", games, callers, folder.c_str());
  std::printf("holdings of the lock per game: %.2f\n",
              static_cast<double>(holdings) / static_cast<double>(games));
  print_times("held per game:", per_game);
  print_times("each holding:", per_holding);
  if (argc <= 3) fs::remove_all(folder);
  return 0;
}
