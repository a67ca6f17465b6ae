// The watch pipe on real named pipes: a watcher's draw and keys, the one-watcher rule, watchers
// that leave or stop reading, the info line, connections that say nothing or come too many at
// once, the pipe's rights and its registration.
#include "host/platform/windows/watch_server.h"

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace dvs {
namespace {

namespace fs = std::filesystem;

// A client end on `name`, as a listing opens it; invalid when it cannot be had.
windows::Handle connect_to(const std::wstring& name) {
  return windows::Handle(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
}

void send_text(HANDLE pipe, const std::string& bytes) {
  windows::Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  OVERLAPPED ov{};
  ov.hEvent = event.get();
  DWORD n = 0;
  bool started = WriteFile(pipe, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &ov) ||
                 GetLastError() == ERROR_IO_PENDING;
  ASSERT_TRUE(started) << GetLastError();
  ASSERT_TRUE(GetOverlappedResult(pipe, &ov, &n, TRUE));
  ASSERT_EQ(n, bytes.size());
}

// What the door sent within `ms`, until it has been quiet for a moment; `closed` tells whether
// it has closed its end.
std::string receive(HANDLE pipe, int ms = 200, bool* closed = nullptr) {
  std::string out;
  char buf[8192];
  if (closed) *closed = false;
  windows::Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  for (;;) {
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    DWORD n = 0;
    if (!ReadFile(pipe, buf, sizeof buf, nullptr, &ov) && GetLastError() != ERROR_IO_PENDING) {
      if (closed) *closed = true;
      break;
    }
    bool came = WaitForSingleObject(event.get(), ms) == WAIT_OBJECT_0;
    if (!came) CancelIoEx(pipe, &ov);
    if (!GetOverlappedResult(pipe, &ov, &n, TRUE)) {
      if (closed && GetLastError() != ERROR_OPERATION_ABORTED) *closed = true;
      break;
    }
    out.append(buf, n);
    if (!came) break;
    ms = 50;
  }
  return out;
}

// A folder of the test's own under the system's temporary folder.
fs::path fresh_folder(const std::string& what) {
  static int made = 0;
  wchar_t temp[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, temp);
  fs::path path = fs::path(temp) / ("dvs-" + what + "-" + std::to_string(GetCurrentProcessId()) +
                                    "-" + std::to_string(++made));
  fs::remove_all(path);
  fs::create_directories(path);
  return path;
}

std::string text_of(const fs::path& path) {
  return windows::narrow(path.wstring());
}

// The id of a process that has come and gone.
DWORD ended_process() {
  wchar_t command[] = L"cmd.exe /c exit 0";
  STARTUPINFOW start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                      &start, &info))
    return 0;
  WaitForSingleObject(info.hProcess, 10000);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return info.dwProcessId;
}

class WatchServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = fresh_folder("watch");
    folder_ = text_of(base_ / "dvs" / "watch");
    server_ = std::make_unique<WatchServer>(screen_, folder_);
  }
  void TearDown() override {
    set_watch_info(nullptr);
    server_.reset();
    clients_.clear();
    std::error_code ec;
    fs::remove_all(base_, ec);
  }

  // Lets the server take connections and answer them, as the door's waits do.
  void pump(int rounds = 4) {
    for (int i = 0; i < rounds; ++i) {
      HANDLE handles[WatchServer::max_handles + 1];
      int n = server_->wait_handles(handles, WatchServer::max_handles);
      ASSERT_LE(n, WatchServer::max_handles);
      if (n > 0)
        WaitForMultipleObjects(static_cast<DWORD>(n), handles, FALSE, 20);
      else
        Sleep(20);
      server_->service();
    }
  }
  HANDLE client(const std::string& request, bool served = true) {
    windows::Handle pipe = connect_to(server_->pipe_name());
    EXPECT_TRUE(pipe.valid()) << GetLastError();
    if (!pipe.valid()) return INVALID_HANDLE_VALUE;
    send_text(pipe.get(), request);
    clients_.push_back(std::move(pipe));
    if (served) pump();
    return clients_.back().get();
  }
  HANDLE watcher() { return client(std::string(watch_protocol::watch)); }
  void leave_all() { clients_.clear(); }
  std::string pid() const { return std::to_string(GetCurrentProcessId()); }

  fs::path base_;
  std::string folder_;
  Screen screen_;
  std::unique_ptr<WatchServer> server_;
  std::vector<windows::Handle> clients_;
};

}  // namespace
}  // namespace dvs

#include "host/platform/watch_server_cases.h"

namespace dvs {
namespace {

TEST_F(WatchServerTest, AConnectionThatSaysNothingIsLetGoAtItsDeadline) {
  EXPECT_EQ(server_->wake_within_ms(), -1);
  HANDLE silent = client("");
  int wake = server_->wake_within_ms();
  EXPECT_GT(wake, 0);
  EXPECT_LE(wake, WatchServer::request_wait_ms);
  bool closed = false;
  receive(silent, 50, &closed);
  EXPECT_FALSE(closed);
  // Served as the door's waits serve it: they wake when it is due.
  for (int i = 0; i < 100 && server_->wake_within_ms() >= 0; ++i) {
    HANDLE handles[WatchServer::max_handles];
    int n = server_->wait_handles(handles, WatchServer::max_handles);
    DWORD wait = static_cast<DWORD>(std::max(server_->wake_within_ms(), 0));
    if (n > 0)
      WaitForMultipleObjects(static_cast<DWORD>(n), handles, FALSE, wait);
    else
      Sleep(wait);
    server_->service();
  }
  EXPECT_EQ(server_->wake_within_ms(), -1);
  EXPECT_EQ(receive(silent, 500, &closed), "");
  EXPECT_TRUE(closed);
  // The door still answers.
  HANDLE h = client(std::string(watch_protocol::info));
  EXPECT_EQ(receive(h, 500).rfind(pid() + "\t", 0), 0u);
}

// Connections that say nothing take up the room the door has for them: one more waits in the
// pipe, the next finds the pipe busy; the door never waits on more than its share of handles,
// and the room comes back as they go.
TEST_F(WatchServerTest, ConnectionsBeyondTheRoomWaitInThePipe) {
  set_watch_info([] { return WatchInfo{"3", "Ann", " 9:00", 1}; });
  HANDLE w = watcher();
  ASSERT_TRUE(server_->watched());
  receive(w);
  // More than the pipe holds, and the watcher not reading: a write of the door's is under way.
  for (int i = 0; i < 1500; ++i) {
    screen_.write("line " + std::to_string(i) + std::string(60, '#'));
    screen_.newline();
  }
  auto check_handles = [&] {
    HANDLE handles[8];
    EXPECT_LE(server_->wait_handles(handles, 8), WatchServer::max_handles);
  };
  std::vector<windows::Handle> silent;
  for (int i = 0; i < 4; ++i) {
    windows::Handle pipe = connect_to(server_->pipe_name());
    if (pipe.valid()) silent.push_back(std::move(pipe));
    for (int round = 0; round < 3; ++round) {
      pump(1);
      check_handles();
    }
  }
  EXPECT_GE(silent.size(), 2u);
  silent.clear();
  pump();
  HANDLE h = client(std::string(watch_protocol::info));
  EXPECT_EQ(receive(h, 500), pid() + "\t3\tAnn\t 9:00\t1\n");
  EXPECT_TRUE(server_->watched());
  // And the watcher gets all that was held back for him once he reads.
  std::string got;
  for (int i = 0; i < 50 && got.find("line 1499") == std::string::npos; ++i) {
    got += receive(w, 20);
    pump(1);
  }
  EXPECT_NE(got.find("line 1499"), std::string::npos);
}

TEST_F(WatchServerTest, OnlyThisUserMayOpenThePipeWhichIsRegisteredWhileTheDoorRuns) {
  HANDLE h = client("", false);
  PACL dacl = nullptr;
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(
      GetSecurityInfo(h, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | OWNER_SECURITY_INFORMATION,
                      &owner, nullptr, &dacl, nullptr, &descriptor),
      static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 1);
  ACCESS_ALLOWED_ACE* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, reinterpret_cast<void**>(&ace)));
  EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  HANDLE token = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  windows::Handle owned(token);
  alignas(8) unsigned char user[256];
  DWORD size = 0;
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user, sizeof user, &size));
  EXPECT_TRUE(EqualSid(&ace->SidStart, reinterpret_cast<TOKEN_USER*>(user)->User.Sid));
  LocalFree(descriptor);

  // Named for this user and process, and registered under the process's number.
  wchar_t* sid_text = nullptr;
  ASSERT_TRUE(ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user)->User.Sid, &sid_text));
  EXPECT_EQ(server_->pipe_name(), L"\\\\.\\pipe\\dvs-watch-" + std::wstring(sid_text) + L"-" +
                                      std::to_wstring(GetCurrentProcessId()));
  LocalFree(sid_text);
  EXPECT_EQ(server_->registration(), folder_ + "\\" + pid() + ".pipe");
  EXPECT_EQ(watch_registrations(folder_),
            std::vector<long>{static_cast<long>(GetCurrentProcessId())});
  // It holds the pipe's name, for the sysop who looks (the door keeps it open to be deleted).
  windows::Handle registered(CreateFileW(
      windows::wide(server_->registration()).c_str(), GENERIC_READ,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(registered.valid());
  char text[512];
  DWORD length = 0;
  ASSERT_TRUE(ReadFile(registered.get(), text, sizeof text, &length, nullptr));
  EXPECT_EQ(std::string(text, length), windows::narrow(server_->pipe_name()) + "\r\n");
  registered.reset();

  // Gone with the door: the registration and the pipe.
  std::wstring pipe = server_->pipe_name();
  std::string registration = server_->registration();
  clients_.clear();
  server_.reset();
  EXPECT_FALSE(fs::exists(windows::wide(registration)));
  EXPECT_FALSE(connect_to(pipe).valid());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // A console's Ctrl-C takes the registration away at once.
  server_ = std::make_unique<WatchServer>(screen_, folder_);
  ASSERT_TRUE(fs::exists(windows::wide(registration)));
  remove_watch_registration_now();
  EXPECT_FALSE(fs::exists(windows::wide(registration)));
}

// The folder is made where it is missing, its parents with it; a file in its place is refused,
// and a door starting up clears away the registrations of doors that are gone.
TEST_F(WatchServerTest, FolderRules) {
  server_.reset();
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;  // what is in the folder's place
    const char* problem;                        // after the folder's name; nullptr when fine
  };
  const Case cases[] = {
      {"missing, with its parent", [](const fs::path&) {}, nullptr},
      {"there", [](const fs::path& p) { fs::create_directories(p); }, nullptr},
      {"a file",
       [](const fs::path& p) {
         fs::create_directories(p.parent_path());
         std::ofstream(p) << "x";
       },
       " is not a folder"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path folder = base_ / ("case" + std::to_string(++n)) / "dvs" / "watch";
    c.make(folder);
    std::string problem = c.problem ? text_of(folder) + c.problem : "";
    EXPECT_EQ(watch_folder_problem(text_of(folder)), problem);
    try {
      WatchServer door(screen_, text_of(folder));
      EXPECT_EQ(c.problem, nullptr) << "registered in " << text_of(folder);
      EXPECT_TRUE(fs::is_directory(folder));
      EXPECT_TRUE(fs::exists(windows::wide(door.registration())));
    } catch (const std::system_error& e) {
      ASSERT_NE(c.problem, nullptr) << e.what();
      EXPECT_NE(std::string(e.what()).find(problem), std::string::npos) << e.what();
    }
  }

  // A registration left by a door that is gone; a file that is no registration.
  fs::path folder = base_ / "stale";
  fs::create_directories(folder);
  DWORD gone = ended_process();
  ASSERT_NE(gone, 0u);
  fs::path stale = windows::wide(watch_registration_path(text_of(folder), gone));
  std::ofstream(stale) << "x";
  std::ofstream(folder / "notes.txt") << "x";
  WatchServer door(screen_, text_of(folder));
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
}

TEST_F(WatchServerTest, ALinkInTheFoldersPlaceIsRefused) {
  server_.reset();
  fs::path target = base_ / "elsewhere";
  fs::create_directories(target);
  fs::path link = base_ / "link";
  CreateSymbolicLinkW(link.c_str(), target.c_str(),
                      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  if (GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "this system makes no symbolic links here (wine, or no right to)";
  std::string problem = text_of(link) + " is a link (a symbolic link or a junction), not a folder";
  EXPECT_EQ(watch_folder_problem(text_of(link)), problem);
  EXPECT_THROW(WatchServer(screen_, text_of(link)), std::system_error);
  EXPECT_TRUE(fs::is_empty(target));
}

// What `dvs --check` says of where the door would register its pipe.
TEST_F(WatchServerTest, TheOfferSaysWhereAndWhether) {
  server_.reset();
  wchar_t old[MAX_PATH];
  DWORD had = GetEnvironmentVariableW(L"LOCALAPPDATA", old, MAX_PATH);
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;  // given LOCALAPPDATA
    std::string state;
  };
  const std::string none = ": no one could watch the door";
  const Case cases[] = {
      {"nothing yet", [](const fs::path&) {}, "the folder would be made, owner only"},
      {"there", [](const fs::path& p) { fs::create_directories(p / "dvs" / "watch"); },
       "the folder is there"},
      {"a file in the way of its parent",
       [](const fs::path& p) { std::ofstream(p / "dvs") << "x"; },
       "the folder cannot be made (" + text_of(base_ / "offer3" / "dvs") + " is not a folder)" +
           none},
  };
  std::string pipe = windows::narrow(watch_pipe_name(0));
  pipe.pop_back();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path local = base_ / ("offer" + std::to_string(++n));
    fs::create_directories(local);
    c.make(local);
    SetEnvironmentVariableW(L"LOCALAPPDATA", local.c_str());
    WatchOffer offer = watch_offer();
    EXPECT_EQ(offer.label, "watch pipe");
    EXPECT_EQ(offer.text, pipe + "<process id>, registered in " + text_of(local / "dvs" / "watch") +
                              " (" + c.state + ")");
  }
  SetEnvironmentVariableW(L"LOCALAPPDATA", had > 0 && had < MAX_PATH ? old : nullptr);
}

}  // namespace
}  // namespace dvs
