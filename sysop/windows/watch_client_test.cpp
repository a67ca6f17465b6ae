// `dvs --watch` on Windows against a door's watch pipe served in this process: the listing, an
// attach on a console stood in for (the screen shown, keys typed, detaching, the door's end, a
// console too small, Ctrl-Break), refusals and wrong use; the console's keys as bytes, and the
// door's bytes cut into whole writes.
#include "sysop/windows/watch_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "host/platform/windows/watch_server.h"

namespace dvs {
namespace {

namespace fs = std::filesystem;

// A console for the attach: what it is shown is kept, write by write; keys and resizes are
// put in as a console's input records.
class FakeConsole : public WatchConsole {
 public:
  // Used from two threads: the client's, which runs watch_attach, and the test's, which puts in
  // keys and looks at what was shown. mutex_ guards the records, the writes and the size.
  FakeConsole(int cols, int rows) : cols_(cols), rows_(rows) {}

  HANDLE input_event() override { return event_.get(); }
  std::vector<INPUT_RECORD> read_input() override {
    std::lock_guard lock(mutex_);
    // Reset under the lock that put() also holds to push and signal. Were it reset outside, a
    // record put in between would lie in input_ with the event off, and the client would not wake
    // for it.
    ResetEvent(event_.get());
    return std::exchange(input_, {});
  }
  bool show(std::string_view text) override {
    std::lock_guard lock(mutex_);
    // One element per call, so that a test can see where the output was cut as well as what it
    // says in all.
    writes_.emplace_back(text);
    return true;
  }
  std::optional<std::pair<int, int>> size() override {
    std::lock_guard lock(mutex_);
    return std::pair(cols_, rows_);
  }
  bool enter() override {
    raw_ = true;
    return true;
  }
  void leave() override { raw_ = false; }

  void put(const INPUT_RECORD& record) {
    std::lock_guard lock(mutex_);
    input_.push_back(record);
    SetEvent(event_.get());
  }
  void press(WORD key, wchar_t ch = 0) {
    INPUT_RECORD record{};
    record.EventType = KEY_EVENT;
    record.Event.KeyEvent = KEY_EVENT_RECORD{TRUE, 1, key, 0, {ch}, 0};
    put(record);
  }
  void type(const std::wstring& text) {
    // Virtual key 0, so that the character alone tells what was typed.
    for (wchar_t ch : text) press(0, ch);
  }
  // A console tells of a change to its buffer, not of one to its window alone (`told`).
  void resize(int cols, int rows, bool told = true) {
    {
      // The lock ends with this block: put() below takes the same mutex, which is not recursive.
      std::lock_guard lock(mutex_);
      cols_ = cols;
      rows_ = rows;
    }
    if (!told) return;
    INPUT_RECORD record{};
    record.EventType = WINDOW_BUFFER_SIZE_EVENT;
    // The record gives a buffer 300 rows high whatever `rows` is, so a client that took its window
    // size from here and not from size() would get it wrong.
    record.Event.WindowBufferSizeEvent.dwSize = COORD{static_cast<SHORT>(cols), 300};
    put(record);
  }
  std::string shown() {
    std::lock_guard lock(mutex_);
    std::string all;
    for (const std::string& w : writes_) all += w;
    return all;
  }
  std::vector<std::string> writes() {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  bool raw() const { return raw_; }

 private:
  // Manual-reset: it stays signalled until read_input() has taken the records, as a console's
  // input handle does while input waits.
  windows::Handle event_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  std::mutex mutex_;
  std::vector<INPUT_RECORD> input_;
  std::vector<std::string> writes_;
  int cols_, rows_;
  // Atomic, as the client's thread sets it while the test's reads it without the mutex.
  std::atomic<bool> raw_{false};
};

// One end of an anonymous pipe for the client's output, read once it is done.
class Output {
 public:
  // Asks for a 64 KiB buffer: nothing reads the pipe while the client runs, so output beyond the
  // buffer would block the client.
  Output() { CreatePipe(&read_, &write_, nullptr, 1 << 16); }
  ~Output() {
    if (read_) CloseHandle(read_);
    if (write_) CloseHandle(write_);
  }
  HANDLE handle() const { return write_; }
  std::string text() {
    // The write end is closed before reading: ReadFile then fails once the pipe is drained, where
    // it would otherwise wait for more. So the client must be done with handle() by now, and
    // handle() is null afterwards.
    CloseHandle(write_);
    write_ = nullptr;
    std::string all;
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(read_, buf, sizeof buf, &n, nullptr) && n > 0) all.append(buf, n);
    return all;
  }

 private:
  HANDLE read_ = nullptr, write_ = nullptr;
};

// The id of a process that has come and gone.
DWORD ended_process() {
  // An array and not a literal, because CreateProcessW may write into the command line it is
  // given.
  wchar_t command[] = L"cmd.exe /c exit 0";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &start, &info))
    return 0;
  // The process must be over before its id is used as that of a dead door. Where none could be
  // started the result is 0, which the caller checks for.
  WaitForSingleObject(info.hProcess, 10000);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return info.dwProcessId;
}

// Whether every escape sequence that begins in `write` ends in it.
bool ends_whole(const std::string& write) {
  // Looks at the last escape only. In "ab\x1b[1;" nothing after the bracket lies in 0x40 to 0x7e,
  // so it is cut; in "\x1b[1;33mcd" the 'm' (0x6d) ends the sequence, so it is whole.
  size_t at = write.rfind('\x1b');
  if (at == std::string::npos) return true;
  if (at + 1 == write.size()) return false;
  if (write[at + 1] != '[') return true;
  for (size_t i = at + 2; i < write.size(); ++i)
    if (write[i] >= 0x40 && write[i] <= 0x7e) return true;
  return false;
}

// The test's own thread plays the door and the client runs on client_. The door answers only while
// serve_until() is running, so a test that waits for the client must do so through serve_until()
// or finish(), not by a plain join.
class WatchClient : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, temp);
    // The process id keeps test programs running at the same time out of each other's folders;
    // what an earlier process with the same id left is removed first.
    base_ = fs::path(temp) / ("dvs-client-" + std::to_string(GetCurrentProcessId()));
    fs::remove_all(base_);
    fs::create_directories(base_);
    wchar_t old[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", old, MAX_PATH);
    // n is 0 when the variable is not set, and not below MAX_PATH when the value does not fit.
    // Only a value read whole is kept for TearDown to put back.
    if (n > 0 && n < MAX_PATH) old_local_ = old;
    // Done before watch_folder() is asked for and the server made, so that a path taken from
    // LOCALAPPDATA lies in the test's folder and not in the user's own.
    SetEnvironmentVariableW(L"LOCALAPPDATA", base_.c_str());
    server_ = std::make_unique<WatchServer>(screen_, watch_folder());
  }
  void TearDown() override {
    // The door's end lets a client that is still attached go.
    server_.reset();
    // A test that failed an ASSERT may leave its client running, and destroying a thread that was
    // not joined would end the whole program.
    if (client_.joinable()) client_.join();
    // The callback outlives the fixture unless cleared, and would answer for the doors of later
    // tests.
    set_watch_info(nullptr);
    // A null value removes the variable, which is how it stood if nothing was kept.
    SetEnvironmentVariableW(L"LOCALAPPDATA", old_local_ ? old_local_->c_str() : nullptr);
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // Runs `call` (the client) on a thread of its own while this one serves the door.
  void start(std::function<int()> call) {
    // Cleared before the thread starts, since one test may run several clients in turn and
    // finish() would otherwise see the end of the last one.
    done_ = false;
    client_ = std::thread([this, call] {
      // A plain int is enough: it is written before the thread ends and read only after finish()
      // has joined it.
      status_ = call();
      done_ = true;
    });
  }
  // Attaches `console` to the door `id` (this process's, by default).
  void attach(FakeConsole& console, HANDLE err, HANDLE stop = nullptr, long id = 0) {
    if (id == 0) id = static_cast<long>(GetCurrentProcessId());
    // The console is held by reference, so it must outlive the client: a test calls finish()
    // before its console goes out of scope.
    start([&console, err, stop, id] { return watch_attach(id, console, err, stop); });
  }
  // Serves the door's pipe, as its waits do, until `done` or a few seconds have passed.
  bool serve_until(const std::function<bool()>& done, int rounds = 250) {
    // With waits of at most 20 ms, 250 rounds come to about five seconds. `done` is asked before
    // each wait and once more after the last round, so what the final service() brought about
    // still counts.
    for (int i = 0; i < rounds; ++i) {
      if (done()) return true;
      HANDLE handles[WatchServer::max_handles];
      // After a test has reset server_ there is nothing to wait on, and the loop only sleeps
      // between its looks at `done`.
      int n = server_ ? server_->wait_handles(handles, WatchServer::max_handles) : 0;
      if (n > 0)
        WaitForMultipleObjects(static_cast<DWORD>(n), handles, FALSE, 20);
      else
        Sleep(20);
      if (server_) server_->service();
    }
    return done();
  }
  int finish() {
    // Keeps serving while the client winds up. If the time runs out the failure is recorded, but
    // the join still waits for the client to return.
    EXPECT_TRUE(serve_until([&] { return done_.load(); }));
    client_.join();
    return status_;
  }
  std::string listing(HANDLE err) {
    Output out;
    // An empty id asks for the list instead of an attach.
    start([&] { return watch_main("", nullptr, out.handle(), err); });
    EXPECT_EQ(finish(), 0);
    return out.text();
  }
  std::string pid() const { return std::to_string(GetCurrentProcessId()); }

  fs::path base_;
  std::optional<std::wstring> old_local_;
  Screen screen_;
  std::unique_ptr<WatchServer> server_;
  std::thread client_;
  std::atomic<bool> done_{false};
  int status_ = -1;
};

TEST_F(WatchClient, ListsTheRunningDoorsAndClearsAwayDeadOnes) {
  // The space before "12:00" does not show in the expected row, as that column is padded on the
  // left to nine characters anyway.
  set_watch_info([] { return WatchInfo{"4", "Ann Lee", " 12:00", 30}; });
  // A registration left by a door that is gone, and a file that is no registration.
  DWORD gone = ended_process();
  ASSERT_NE(gone, 0u);
  fs::path stale = windows::wide(watch_registration_path(watch_folder(), gone));
  std::ofstream(stale) << "x";
  fs::path notes = fs::path(windows::wide(watch_folder())) / "notes.txt";
  std::ofstream(notes) << "x";

  Output err;
  char row[128];
  std::snprintf(row, sizeof row, "%-8lu %-6s %-30s %9s %6s\n", GetCurrentProcessId(), "4",
                "Ann Lee", "12:00", "30");
  EXPECT_EQ(listing(err.handle()),
            "ID       NODE   CALLER                         TIME LEFT   IDLE\n" + std::string(row));
  // Listing also tidies up: the registration of the ended process is deleted, while a file whose
  // name is no registration's is left alone.
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(notes));

  // No doors is an ordinary answer: still status 0 (checked in listing()), with the message on the
  // output and nothing on the error handle.
  server_.reset();
  EXPECT_EQ(listing(err.handle()), "No doors are running now.\n");
  EXPECT_EQ(err.text(), "");
}

// What a door says of itself is shown cut to its column and with nothing but printable text.
// The door here is a pipe of this process's own under the door's name, answering as told.
TEST_F(WatchClient, ListedFieldsAreCutAndCleaned) {
  // The real server must give up the pipe's name before this test can create its own pipe under
  // it.
  server_.reset();
  // Five fields parted by tabs: id, node, caller, time left, idle. The literal is split after \x9b
  // because a hex escape takes in every hex digit that follows, and the '2' would become part of
  // it.
  std::string hostile = pid() + "\t9" + std::string(500, 'N') +
                        "\t\x1b]52;c;aGVsbG8=\x07\x9b"
                        "2J"
                        "Eve\x1b[2J\t 1:00\t5\n";
  windows::Handle pipe(CreateNamedPipeW(watch_pipe_name(GetCurrentProcessId()).c_str(),
                                        PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                        4096, 0, nullptr));
  ASSERT_TRUE(pipe.valid());
  std::ofstream(
      fs::path(windows::wide(watch_registration_path(watch_folder(), GetCurrentProcessId()))))
      << "x";
  std::thread door([&] {
    // ERROR_PIPE_CONNECTED means the client came between the pipe's creation and this call, which
    // is a connection like any other.
    if (!ConnectNamedPipe(pipe.get(), nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return;
    char request[16];
    DWORD n = 0;
    if (ReadFile(pipe.get(), request, sizeof request, &n, nullptr))
      WriteFile(pipe.get(), hostile.data(), static_cast<DWORD>(hostile.size()), &n, nullptr);
    // Waits until the client has read the whole answer.
    FlushFileBuffers(pipe.get());
  });
  Output err;
  std::string text = listing(err.handle());
  // Lets the door go on should the listing never have come.
  windows::Handle late(CreateFileW(watch_pipe_name(GetCurrentProcessId()).c_str(),
                                   GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                   nullptr));
  // If the door was still waiting, it has now been connected to; closing this end makes its read
  // fail, so the join below cannot hang.
  late.reset();
  door.join();
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
  EXPECT_EQ(text.find('\x9b'), std::string::npos) << text;
  char row[128];
  // The node, a 9 and 500 Ns, is cut to the column's six: "9NNNNN". The caller loses the bytes
  // 0x1b, 0x07 and 0x9b but keeps the printable ones around them, 22 characters in all, which fit
  // in 30.
  std::snprintf(row, sizeof row, "%-8lu %-6s %-30s %9s %6s\n", GetCurrentProcessId(),
                ("9" + std::string(5, 'N')).c_str(), "]52;c;aGVsbG8=2JEve[2J", "1:00", "5");
  EXPECT_NE(text.find(row), std::string::npos) << text;
}

TEST_F(WatchClient, AttachesShowsTheScreenSendsKeysAndDetaches) {
  FakeConsole console(80, 25);
  // Written before anyone watches: seeing it in the console shows that an attach brings the screen
  // as it stands, not only later changes.
  screen_.write("What is your REAL name? -=> ");
  screen_.write_status(30, " Dravons and Slingards ", 14, 3);
  Output err;
  attach(console, err.handle());
  ASSERT_TRUE(serve_until([&] { return console.shown().find("name?") != std::string::npos; }))
      << console.shown();
  EXPECT_NE(console.shown().find("Dravons and Slingards"), std::string::npos);
  // rfind from position 0 asks whether the text starts so: the switch to the alternate screen
  // comes before anything is drawn, so the console's earlier contents are not drawn over.
  EXPECT_EQ(console.shown().rfind("\x1b[?1049h", 0), 0u);
  EXPECT_TRUE(server_->watched());
  EXPECT_TRUE(console.raw());

  // Keys typed here are the door's local keys (a no-break space is 255 in code page 437, the
  // command byte itself); the door's screen shows up here.
  console.type(L"k");
  console.press(VK_F10);
  console.type(L"\u00a0");
  std::vector<int> got;
  serve_until([&] {
    while (auto key = server_->read_key()) got.push_back(key->code);
    return got.size() >= 3;
  });
  EXPECT_EQ(got, (std::vector<int>{'k', keys::f10, 0xff}));
  for (int i = 0; i < 40; ++i) {
    // A new colour for each word fills the output with escape sequences, which gives the
    // ends_whole() check below something to find cut.
    screen_.set_colour(i % 16, i % 8);
    screen_.write("Kim ");
  }
  auto count = [](const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
  };
  // Exactly 40: a word lost, or one drawn a second time, would keep the count from settling there.
  ASSERT_TRUE(serve_until([&] { return count(console.shown(), "Kim ") == 40; })) << console.shown();

  console.type(std::wstring(1, detach_key));
  EXPECT_EQ(finish(), 0);
  std::string shown = console.shown();
  // The restore comes directly before the message, so the message lands on the console's ordinary
  // screen and is still there to read afterwards.
  EXPECT_NE(shown.find(std::string(terminal_restore) + "dvs: detached from door " + pid() +
                       ", which goes on\r\n"),
            std::string::npos)
      << shown;
  EXPECT_FALSE(console.raw());
  for (const std::string& write : console.writes()) EXPECT_TRUE(ends_whole(write)) << write;
  // The door learns that its watcher has gone only by being served, so it gets some more rounds
  // before the check.
  serve_until([&] { return !server_->watched(); });
  EXPECT_FALSE(server_->watched());
  EXPECT_EQ(err.text(), "");
}

TEST_F(WatchClient, TheDoorsEndIsSaid) {
  FakeConsole console(80, 25);
  Output err;
  attach(console, err.handle());
  // The door may end only once the client is attached; any earlier and the client could find no
  // door at all.
  ASSERT_TRUE(serve_until([&] { return server_->watched(); }));
  server_.reset();
  EXPECT_EQ(finish(), 0);
  EXPECT_NE(console.shown().find("dvs: door " + pid() + " has ended\r\n"), std::string::npos)
      << console.shown();
  EXPECT_FALSE(console.raw());
}

TEST_F(WatchClient, AConsoleTooSmallWaitsForAResize) {
  FakeConsole console(70, 20);
  screen_.write("What is your REAL name? -=> ");
  Output err;
  attach(console, err.handle());
  ASSERT_TRUE(serve_until([&] {
    return console.shown().find(
               "dvs --watch needs a terminal of at least 80 columns and 25 "
               "rows; this one has 70x20") != std::string::npos;
  })) << console.shown();
  ASSERT_TRUE(serve_until([&] { return server_->watched(); }));
  // The condition is never true, so this just serves ten rounds, about 200 ms at most.
  serve_until([] { return false; }, 10);  // the door's first draw comes and is not shown
  EXPECT_EQ(console.shown().find("name?"), std::string::npos) << console.shown();

  console.resize(80, 25);
  EXPECT_TRUE(serve_until([&] { return console.shown().find("name?") != std::string::npos; }))
      << console.shown();
  // A window made bigger, which the console does not tell of: drawn again all the same.
  size_t first = console.shown().find("name?");
  // No input record wakes the client here, so it has to notice the new size by asking size()
  // itself.
  console.resize(100, 30, false);
  EXPECT_TRUE(serve_until([&] {
    return console.shown().find("name?", first + 1) != std::string::npos;
  })) << console.shown();
  console.type(std::wstring(1, detach_key));
  EXPECT_EQ(finish(), 0);
}

TEST_F(WatchClient, CtrlBreakEndsTheAttachAndPutsTheConsoleBack) {
  FakeConsole console(80, 25);
  windows::Handle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Output err;
  attach(console, err.handle(), stop.get());
  ASSERT_TRUE(serve_until([&] { return server_->watched(); }));
  SetEvent(stop.get());
  // 130 is the usual status of a program stopped by an interrupt, 128 + 2.
  EXPECT_EQ(finish(), 130);
  EXPECT_FALSE(console.raw());
  EXPECT_NE(console.shown().find(terminal_restore), std::string::npos);
  EXPECT_TRUE(serve_until([&] { return !server_->watched(); }));
}

TEST_F(WatchClient, RefusalsAndWrongUse) {
  // Somebody watches already.
  windows::Handle first(CreateFileW(server_->pipe_name().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(first.valid());
  DWORD n = 0;
  // Speaks the watch request by hand, without a client. The pipe's buffer takes the line, but the
  // door counts as watched only once serve_until() has let it read.
  ASSERT_TRUE(WriteFile(first.get(), "WATCH\n", 6, &n, nullptr));
  ASSERT_TRUE(serve_until([&] { return server_->watched(); }));

  struct Case {
    long id;
    std::string error;
  };
  // 999999999 is well formed and fails only because no such door runs, with status 1; the ten
  // digits of 1234567890 below are wrong use, with status 2.
  const Case refused[] = {
      {static_cast<long>(GetCurrentProcessId()),
       "dvs: node " + pid() + " is already being watched\n"},
      {999999999, "dvs: no door with ID 999999999 is running\n"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.id);
    FakeConsole console(80, 25);
    Output err;
    attach(console, err.handle(), nullptr, c.id);
    EXPECT_EQ(finish(), 1);
    EXPECT_EQ(err.text(), c.error);
    // A refusal comes before the console is touched: it was neither left raw nor sent a byte, and
    // the reason goes to the error handle alone.
    EXPECT_FALSE(console.raw());
    EXPECT_EQ(console.shown(), "");
  }

  // Wrong use: an id that is no door's number, or no console to attach.
  const std::string usage = "usage: dvs --watch [ID]   (ID: a door's number from the list)\n";
  struct Use {
    std::string id;
    std::string error;
  };
  const Use wrong[] = {
      {"12ab", usage},
      {"0", usage},
      {"1234567890", usage},
      {pid(), "dvs: dvs --watch " + pid() + " needs a terminal\n"},
  };
  for (const Use& c : wrong) {
    SCOPED_TRACE(c.id);
    Output in, out, err;
    // Called on this thread with nobody serving the door, so each of these must be settled without
    // waiting for an answer. The last id is a running door's, but `in` and `out` are pipes and not
    // a console.
    EXPECT_EQ(watch_main(c.id, in.handle(), out.handle(), err.handle()), 2);
    EXPECT_EQ(err.text(), c.error);
    EXPECT_EQ(out.text(), "");
  }
}

// Run by AProcessThatTookADoorsPipeNameIsNotListenedTo in a process of its own: a pipe under
// the name of the door DVS_SQUAT_FOR, which would accept any request.
TEST(WatchClientSquatter, DISABLED_TakesADoorsPipeName) {
  wchar_t door[16];
  DWORD n = GetEnvironmentVariableW(L"DVS_SQUAT_FOR", door, 16);
  // Without the variable this is a run of the disabled tests by hand, with no door to stand in
  // for.
  if (n == 0 || n >= 16) GTEST_SKIP() << "run by another test only";
  windows::Handle pipe(CreateNamedPipeW(watch_pipe_name(std::stol(door)).c_str(),
                                        PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                        4096, 0, nullptr));
  ASSERT_TRUE(pipe.valid());
  if (!ConnectNamedPipe(pipe.get(), nullptr)) {
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));
  }
  char request[16];
  // The read fails when the client closes the pipe without sending anything, which is the outcome
  // wanted.
  bool asked = ReadFile(pipe.get(), request, sizeof request, &n, nullptr) && n > 0;
  if (asked) WriteFile(pipe.get(), "OK\n", 3, &n, nullptr);
  // A failure here makes this process exit with a status other than 0, the one thing the test that
  // started it looks at.
  EXPECT_FALSE(asked) << "the client asked a process that is not the door";
}

TEST_F(WatchClient, AProcessThatTookADoorsPipeNameIsNotListenedTo) {
  server_.reset();
  std::wstring name = watch_pipe_name(GetCurrentProcessId());
  wchar_t program[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
  std::wstring command = L"\"" + std::wstring(program) +
                         L"\" --gtest_also_run_disabled_tests "
                         L"--gtest_filter=WatchClientSquatter.DISABLED_TakesADoorsPipeName";
  // The handle must be inheritable to serve as the child's standard handles; sending them to NUL
  // keeps the child's test report out of this one's.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  windows::Handle nul(
      CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, 0, &inherited, OPEN_EXISTING, 0, nullptr));
  STARTUPINFOW start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = start.hStdOutput = start.hStdError = nul.get();
  PROCESS_INFORMATION info{};
  // The child gets a copy of this environment when it is created, so the variable is set just
  // before and removed right after, whether or not the start worked.
  SetEnvironmentVariableW(L"DVS_SQUAT_FOR", std::to_wstring(GetCurrentProcessId()).c_str());
  BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                nullptr, nullptr, &start, &info);
  SetEnvironmentVariableW(L"DVS_SQUAT_FOR", nullptr);
  ASSERT_TRUE(started);
  windows::Handle squatter(info.hProcess), thread(info.hThread);
  // WaitNamedPipeW returns at once while no pipe of that name exists, hence the sleep between
  // tries. It does not connect, so the squatter's single instance is still free for the client.
  for (int i = 0; i < 100 && !WaitNamedPipeW(name.c_str(), 100); ++i) Sleep(20);

  FakeConsole console(80, 25);
  Output err;
  EXPECT_EQ(watch_attach(static_cast<long>(GetCurrentProcessId()), console, err.handle(), nullptr),
            1);
  EXPECT_EQ(err.text(), "dvs: no door with ID " + pid() + " is running\n");
  EXPECT_FALSE(console.raw());
  DWORD code = 1;
  // A squatter nobody connected to would wait for ever; it is ended with status 2, so that case
  // fails the check below too.
  if (WaitForSingleObject(squatter.get(), 10000) != WAIT_OBJECT_0)
    TerminateProcess(squatter.get(), 2);
  GetExitCodeProcess(squatter.get(), &code);
  EXPECT_EQ(code, 0u) << "the squatter was asked, or never connected to";
}

TEST(ConsoleKeys, AreSentAsAnXtermSendsThem) {
  struct Case {
    const char* what;
    KEY_EVENT_RECORD key;
    std::string bytes;
    bool detach;
  };
  auto down = [](WORD vk, wchar_t ch, DWORD state = 0, WORD repeat = 1) {
    return KEY_EVENT_RECORD{TRUE, repeat, vk, 0, {ch}, state};
  };
  // A key let go gives nothing, except Alt carrying the character made from the number pad's
  // digits. Characters go out as code page 437, so U+00E9 becomes 0x82 and U+2554 becomes 0xc9;
  // one that has no place there sends no byte.
  const Case cases[] = {
      {"a letter", down('A', L'a'), "a", false},
      {"Enter", down(VK_RETURN, L'\r'), "\r", false},
      {"Escape", down(VK_ESCAPE, 0x1b), "\x1b", false},
      {"Backspace", down(VK_BACK, 8), "\b", false},
      {"Ctrl-C, for the door", down('C', 3, LEFT_CTRL_PRESSED), "\x03", false},
      {"F4", down(VK_F4, 0), "\x1bOS", false},
      {"F5", down(VK_F5, 0), "\x1b[15~", false},
      {"F10", down(VK_F10, 0), "\x1b[21~", false},
      {"up", down(VK_UP, 0, ENHANCED_KEY), "\x1b[A", false},
      {"left", down(VK_LEFT, 0, ENHANCED_KEY), "\x1b[D", false},
      {"Home", down(VK_HOME, 0, ENHANCED_KEY), "\x1b[H", false},
      {"Delete", down(VK_DELETE, 0, ENHANCED_KEY), "\x1b[3~", false},
      {"a key held down", down('X', L'x', 0, 3), "xxx", false},
      {"a letter of code page 437", down(0, L'\u00e9'), "\x82", false},
      {"a box corner", down(0, L'\u2554'), "\xc9", false},
      {"a character code page 437 has not", down(0, L'\u20ac'), "", false},
      {"half of a pair of surrogates", down(0, 0xd83d), "", false},
      {"Shift alone", down(VK_SHIFT, 0, SHIFT_PRESSED), "", false},
      {"the number pad's 1 with Alt", down(VK_END, 0, LEFT_ALT_PRESSED), "", false},
      {"Alt let go after the number pad's digits",
       KEY_EVENT_RECORD{FALSE, 1, VK_MENU, 0, {L'\u2554'}, 0}, "\xc9", false},
      {"a key let go", KEY_EVENT_RECORD{FALSE, 1, 'A', 0, {L'a'}, 0}, "", false},
      {"Ctrl-]", down(VK_OEM_6, 0x1d, LEFT_CTRL_PRESSED), "", true},
      {"Ctrl-] where the layout gives no character", down(VK_OEM_6, 0, RIGHT_CTRL_PRESSED), "",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts with a character of its own to show that the bytes are added to the string and do not
    // replace it.
    std::string bytes = "<";
    EXPECT_EQ(console_key_bytes(c.key, bytes), c.detach);
    EXPECT_EQ(bytes, "<" + c.bytes);
  }
}

TEST(WholeWrites, NeverEndInsideASequenceOrACharacter) {
  struct Case {
    const char* what;
    std::vector<std::string> reads;
    std::vector<std::string> writes;
  };
  // Each read gives one write, and what is held back leads the next: "ab\x1b[1;" gives "ab", then
  // "33mcd" gives "\x1b[1;33mcd". The lead byte 0xe2 calls for three bytes, so "a\xe2\x95" gives
  // only "a". Holding back has a limit: 300 digits with no final byte are passed on as they are.
  const Case cases[] = {
      {"text as it comes", {"abc", "def"}, {"abc", "def"}},
      {"a control sequence across reads", {"ab\x1b[1;", "33mcd"}, {"ab", "\x1b[1;33mcd"}},
      {"a lone escape at the end", {"ab\x1b", "[Hc"}, {"ab", "\x1b[Hc"}},
      {"an escape with an intermediate", {"\x1b(", "B"}, {"", "\x1b(B"}},
      {"a two-byte escape",
       {"\x1b"
        "7x"},
       {"\x1b"
        "7x"}},
      {"a box corner across reads", {"a\xe2\x95", "\x94z"}, {"a", "\xe2\x95\x94z"}},
      {"a character cut after its lead", {"\xc3", "\xa9"}, {"", "\xc3\xa9"}},
      {"a whole character", {"\xe2\x95\x94"}, {"\xe2\x95\x94"}},
      {"a sequence broken off by a new one", {"\x1b[1\x1b[2J"}, {"\x1b[1\x1b[2J"}},
      {"a sequence that never ends is noise",
       {"\x1b[" + std::string(300, '1')},
       {"\x1b[" + std::string(300, '1')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new one for each case, as it carries unfinished bytes from one take() to the next.
    WholeWrites whole;
    std::vector<std::string> writes;
    for (const std::string& read : c.reads) writes.push_back(whole.take(read));
    EXPECT_EQ(writes, c.writes);
  }
}

}  // namespace
}  // namespace dvs
