#include "host/platform/windows/watch_server.h"

// clang-format off
#include <sddl.h>
#include <shlobj.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <system_error>

namespace dvs {

namespace {

// The registration's handle for remove_watch_registration_now, which runs on a thread of its
// own: whoever takes it out closes it, and so deletes the file.
std::atomic<HANDLE> registration_now{nullptr};

constexpr size_t longest_request = 16;
// What the pipe holds on its way to the watcher: about one whole draw of the screen.
constexpr DWORD pipe_out_buffer = 64 * 1024;
// The watcher's keys come a few at a time.
constexpr DWORD pipe_in_buffer = 4096;

long long now_ms() {
  return static_cast<long long>(GetTickCount64());
}

std::system_error os_error(const std::string& what, DWORD error = GetLastError()) {
  return std::system_error(static_cast<int>(error), std::system_category(), what);
}

// The SID of the user a token belongs to, as bytes; empty when it cannot be read.
std::vector<unsigned char> user_of_token(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  // DWORD-aligned, as TOKEN_USER is.
  std::vector<DWORD> info((size + sizeof(DWORD) - 1) / sizeof(DWORD));
  if (!GetTokenInformation(token, TokenUser, info.data(), size, &size)) return {};
  PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
  if (!IsValidSid(sid)) return {};
  auto* first = static_cast<unsigned char*>(sid);
  return std::vector<unsigned char>(first, first + GetLengthSid(sid));
}

std::vector<unsigned char> user_of_process(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  windows::Handle owned(token);
  return user_of_token(token);
}

const std::vector<unsigned char>& this_user() {
  static const std::vector<unsigned char> sid = user_of_process(GetCurrentProcess());
  return sid;
}

PSID sid_of(const std::vector<unsigned char>& bytes) {
  return const_cast<unsigned char*>(bytes.data());
}

// \\.\pipe\dvs-watch-<SID>-: the user's SID keeps two users' doors apart, and tells a door of
// another user's that may have taken a name.
const std::wstring& pipe_name_prefix() {
  static const std::wstring prefix = [] {
    wchar_t* text = nullptr;
    if (this_user().empty() || !ConvertSidToStringSidW(sid_of(this_user()), &text))
      return std::wstring();
    std::wstring name = L"\\\\.\\pipe\\dvs-watch-" + std::wstring(text) + L"-";
    LocalFree(text);
    return name;
  }();
  return prefix;
}

// A security descriptor that lets this process's user alone in: one entry allowing him
// everything, and nothing inherited from above.
class OwnerOnly {
 public:
  explicit OwnerOnly(BYTE inheritance) {
    const std::vector<unsigned char>& sid = this_user();
    DWORD size = static_cast<DWORD>(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + sid.size());
    acl_.resize((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    ok_ = !sid.empty() && InitializeAcl(acl, size, ACL_REVISION) &&
          AddAccessAllowedAceEx(acl, ACL_REVISION, inheritance, FILE_ALL_ACCESS, sid_of(sid)) &&
          InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
          SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
          SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    attributes_ = SECURITY_ATTRIBUTES{sizeof attributes_, &descriptor_, FALSE};
  }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;

  // Null when it could not be made: never the system's default, which lets others read.
  SECURITY_ATTRIBUTES* attributes() { return ok_ ? &attributes_ : nullptr; }

 private:
  std::vector<DWORD> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  bool ok_ = false;
};

std::wstring without_trailing_separators(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return path;
}

// The folder, made when missing: its parents as the system makes folders there, the folder
// itself for this user alone.
void make_private_folder(const std::string& folder) {
  if (folder.empty())
    throw os_error("no folder to register the watch pipe in (LOCALAPPDATA is not set)",
                   ERROR_PATH_NOT_FOUND);
  if (std::string problem = watch_folder_problem(folder); !problem.empty())
    throw os_error(problem, ERROR_ACCESS_DENIED);
  std::filesystem::path path(without_trailing_separators(windows::wide(folder)));
  std::error_code ignored;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  OwnerOnly security(OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
  if (!security.attributes()) throw os_error("cannot make " + folder + " private");
  if (!CreateDirectoryW(path.c_str(), security.attributes()) &&
      GetLastError() != ERROR_ALREADY_EXISTS)
    throw os_error("cannot make " + folder);
  if (std::string problem = watch_folder_problem(folder); !problem.empty())
    throw os_error(problem, ERROR_ACCESS_DENIED);
}

// Removes the registrations of doors that are gone (ones the system did not remove as they
// ended, as after a power cut).
void remove_stale_registrations(const std::string& folder) {
  for (long pid : watch_registrations(folder))
    if (!process_running(static_cast<DWORD>(pid)))
      DeleteFileW(windows::wide(watch_registration_path(folder, pid)).c_str());
}

}  // namespace

std::string watch_folder() {
  std::wstring base(MAX_PATH, L'\0');
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", base.data(), MAX_PATH);
  if (n >= MAX_PATH) {
    base.resize(n);
    n = GetEnvironmentVariableW(L"LOCALAPPDATA", base.data(), n);
  }
  if (n > 0 && n < base.size()) {
    base.resize(n);
  } else {
    // Where a service's account runs without the variable: the profile's folder all the same.
    base.assign(MAX_PATH, L'\0');
    if (SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base.data()) !=
        S_OK)
      return "";
    base.resize(wcslen(base.c_str()));
  }
  if (base.empty()) return "";
  return windows::narrow(without_trailing_separators(base) + L"\\dvs\\watch");
}

std::string watch_folder_problem(const std::string& folder) {
  DWORD attributes = GetFileAttributesW(windows::wide(folder).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "";
  // A link could lead the registrations anywhere, as another user's folder.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return folder + " is a link (a symbolic link or a junction), not a folder";
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return folder + " is not a folder";
  return "";
}

std::string watch_registration_path(const std::string& folder, long pid) {
  return folder + "\\" + std::to_string(pid) + ".pipe";
}

std::wstring watch_pipe_name(long pid) {
  if (pipe_name_prefix().empty()) return L"";
  return pipe_name_prefix() + std::to_wstring(pid);
}

bool runs_as_this_user(DWORD pid) {
  windows::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid() || this_user().empty()) return false;
  return user_of_process(process.get()) == this_user();
}

bool process_running(DWORD pid) {
  windows::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) return GetLastError() != ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  return !GetExitCodeProcess(process.get(), &code) || code == STILL_ACTIVE;
}

std::vector<long> watch_registrations(const std::string& folder) {
  std::vector<long> pids;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW((windows::wide(folder) + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return pids;
  do {
    std::wstring_view name = found.cFileName;
    constexpr std::wstring_view suffix = L".pipe";
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    if (name.size() <= suffix.size() || name.substr(name.size() - suffix.size()) != suffix)
      continue;
    std::wstring_view digits = name.substr(0, name.size() - suffix.size());
    if (digits.size() > 9 || digits.find_first_not_of(L"0123456789") != std::wstring_view::npos)
      continue;
    long pid = std::stol(std::wstring(digits));
    if (pid > 0) pids.push_back(pid);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(pids.begin(), pids.end());
  return pids;
}

WatchOffer watch_offer() {
  std::string folder = watch_folder();
  if (pipe_name_prefix().empty())
    return WatchOffer{"watch pipe",
                      "this process's user cannot be told: no one could watch the door"};
  std::string pipe = windows::narrow(pipe_name_prefix()) + "<process id>";
  if (folder.empty())
    return WatchOffer{"watch pipe", pipe +
                                        " (no folder to register it in, LOCALAPPDATA is not "
                                        "set): no one could watch the door"};
  std::string state;
  if (std::string problem = watch_folder_problem(folder); !problem.empty()) {
    state = problem + ": no one could watch the door";
  } else if (GetFileAttributesW(windows::wide(folder).c_str()) != INVALID_FILE_ATTRIBUTES) {
    state = "the folder is there";
  } else {
    // Made where it is missing, with the folders above it that are missing too: the nearest
    // that is there must be a folder.
    std::filesystem::path above(without_trailing_separators(windows::wide(folder)));
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    while (above.has_parent_path() && above.parent_path() != above) {
      above = above.parent_path();
      attributes = GetFileAttributesW(above.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES) break;
    }
    state = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                ? "the folder would be made, owner only"
                : "the folder cannot be made (" + windows::narrow(above.wstring()) +
                      " is not a folder): no one could watch the door";
  }
  return WatchOffer{"watch pipe", pipe + ", registered in " + folder + " (" + state + ")"};
}

void remove_watch_registration_now() {
  if (HANDLE registration = registration_now.exchange(nullptr)) CloseHandle(registration);
}

WatchServer::Connection::Connection() {
  for (Operation* op : {&in, &out}) {
    op->event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    op->overlapped.hEvent = op->event.get();
  }
}

WatchServer::Connection::~Connection() {
  // The system writes into an operation's OVERLAPPED until it ends: it is ended first.
  for (Operation* op : {&in, &out}) {
    if (!op->busy || HasOverlappedIoCompleted(&op->overlapped)) continue;
    CancelIoEx(pipe.get(), &op->overlapped);
    DWORD ignored = 0;
    GetOverlappedResult(pipe.get(), &op->overlapped, &ignored, TRUE);
  }
}

bool WatchServer::Connection::start_read(size_t size) {
  DWORD n = static_cast<DWORD>(std::min(size, sizeof buf));
  in.busy =
      ReadFile(pipe.get(), buf, n, nullptr, &in.overlapped) || GetLastError() == ERROR_IO_PENDING;
  return in.busy;
}

bool WatchServer::Connection::start_write() {
  out.busy = WriteFile(pipe.get(), sending.data(), static_cast<DWORD>(sending.size()), nullptr,
                       &out.overlapped) ||
             GetLastError() == ERROR_IO_PENDING;
  return out.busy;
}

bool WatchServer::Connection::take_end(Operation& op, DWORD& bytes) {
  op.busy = false;
  bytes = 0;
  return GetOverlappedResult(pipe.get(), &op.overlapped, &bytes, FALSE);
}

WatchServer::WatchServer(Screen& screen, const std::string& folder) : screen_(screen) {
  if (pipe_name_prefix().empty()) throw os_error("cannot tell this process's user");
  make_private_folder(folder);
  remove_stale_registrations(folder);
  pipe_name_ = watch_pipe_name(GetCurrentProcessId());
  listener_ = make_instance();
  if (!listener_) throw os_error("cannot make the watch pipe " + windows::narrow(pipe_name_));

  registration_path_ = watch_registration_path(folder, GetCurrentProcessId());
  std::wstring path = windows::wide(registration_path_);
  // Deleted by the system once it is closed, however the door ends.
  registration_ =
      CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (registration_ == INVALID_HANDLE_VALUE)
    throw os_error("cannot register the watch pipe in " + folder);
  // For the sysop who looks into the folder; a listing goes by the file's name alone.
  std::string text = windows::narrow(pipe_name_) + "\r\n";
  DWORD written = 0;
  WriteFile(registration_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  HANDLE none = nullptr;
  registered_now_ = registration_now.compare_exchange_strong(none, registration_);
  take_connections();
}

WatchServer::~WatchServer() {
  detach();
  pending_.clear();
  listener_.reset();
  // Closed here unless remove_watch_registration_now has closed it.
  HANDLE mine = registration_;
  if (!registered_now_ || registration_now.compare_exchange_strong(mine, nullptr))
    CloseHandle(registration_);
}

std::unique_ptr<WatchServer::Connection> WatchServer::make_instance() {
  auto c = std::make_unique<Connection>();
  if (!c->in.event.valid() || !c->out.event.valid()) return nullptr;
  OwnerOnly security(0);
  if (!security.attributes()) return nullptr;
  // While none of this door's instances is open another process could have made the pipe
  // under its name: then this one refuses to join it.
  bool first = !listener_ && pending_.empty() && !watcher_;
  c->pipe.reset(CreateNamedPipeW(
      pipe_name_.c_str(),
      PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0),
      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, max_handles,
      pipe_out_buffer, pipe_in_buffer, 0, security.attributes()));
  if (!c->pipe.valid()) {
    DWORD error = GetLastError();
    c.reset();
    SetLastError(error);
    return nullptr;
  }
  return c;
}

// The events waited on are the listener's, one for each connection that has yet to say what it
// wants, and the watcher's two. While nobody watches one is kept free, for when one of those
// connections becomes the watcher.
size_t WatchServer::room_for_pending() const {
  return max_handles - 2 - (watcher_ ? 1 : 0);
}

void WatchServer::take_connections() {
  // Bounded: each turn takes a connection, or finds none.
  for (int turn = 0; turn < 2 * max_handles; ++turn) {
    if (!listener_) listener_ = make_instance();
    // A connection that comes meanwhile waits in the pipe until there is room for it.
    if (!listener_ || pending_.size() >= room_for_pending()) return;
    Connection& l = *listener_;
    DWORD error = ERROR_SUCCESS;
    if (l.in.busy) {
      if (!HasOverlappedIoCompleted(&l.in.overlapped)) return;
      DWORD ignored = 0;
      if (!l.take_end(l.in, ignored)) error = GetLastError();
    } else if (!ConnectNamedPipe(l.pipe.get(), &l.in.overlapped)) {
      error = GetLastError();
      if (error == ERROR_IO_PENDING) {
        l.in.busy = true;
        return;
      }
      if (error == ERROR_PIPE_CONNECTED) error = ERROR_SUCCESS;
    }
    if (error == ERROR_NO_DATA) {
      // It came and went before it was taken: the instance listens again.
      DisconnectNamedPipe(l.pipe.get());
      continue;
    }
    if (error != ERROR_SUCCESS) {
      listener_ = make_instance();  // made anew next time when it cannot be had now
      continue;
    }
    std::unique_ptr<Connection> c = std::move(listener_);
    c->deadline_ms = now_ms() + request_wait_ms;
    if (c->start_read(longest_request)) pending_.push_back(std::move(c));
  }
}

WatchServer::Request WatchServer::serve_pending(Connection& c) {
  if (c.answered)
    return c.out.busy && !HasOverlappedIoCompleted(&c.out.overlapped) ? Request::waiting
                                                                      : Request::done;
  if (!Connection::ended(c.in)) return Request::waiting;
  DWORD n = 0;
  if (!c.take_end(c.in, n)) return Request::done;  // gone
  c.request.append(c.buf, n);
  size_t end = c.request.find('\n');
  if (end == std::string::npos) {
    if (c.request.size() >= longest_request || !c.start_read(longest_request - c.request.size()))
      return Request::done;
    return Request::waiting;
  }
  std::string_view line = std::string_view(c.request).substr(0, end + 1);
  if (line == watch_protocol::info) {
    answer(c, watch_info_line(GetCurrentProcessId()));
  } else if (line == watch_protocol::watch) {
    if (!watcher_) return Request::watch;
    answer(c, already_watched_line(GetCurrentProcessId()));
  } else {
    return Request::done;
  }
  return serve_pending(c);
}

// The answer is written and the connection closed once it has gone: the client still reads
// what is in the pipe after the door's end is closed.
void WatchServer::answer(Connection& c, std::string text) {
  c.answered = true;
  c.sending = std::move(text);
  c.start_write();
}

void WatchServer::attach(std::unique_ptr<Connection> c) {
  // Keys may have come right behind the request.
  std::string rest = c->request.substr(c->request.find('\n') + 1);
  watcher_ = std::make_unique<Watcher>();
  watcher_->connection = std::move(c);
  keys_.reset();
  queue(watch_protocol::accepted);
  watcher_->view = std::make_unique<TerminalView>([this](std::string_view b) { queue(b); });
  watcher_->view->start(screen_);
  screen_.set_view(watcher_->view.get(), Screen::ViewSlot::watcher);
  if (!rest.empty()) take_watcher_bytes(rest);
  if (!watcher_->connection->start_read(sizeof watcher_->connection->buf)) watcher_->broken = true;
}

void WatchServer::detach() {
  if (!watcher_) return;
  screen_.set_view(nullptr, Screen::ViewSlot::watcher);
  watcher_.reset();
}

void WatchServer::let_go_of_the_late() {
  if (watcher_ && watcher_->broken) detach();
  long long now = now_ms();
  size_t before = pending_.size();
  std::erase_if(pending_, [now](const auto& c) { return c->deadline_ms <= now; });
  // Room for a connection that waits in the pipe.
  if (pending_.size() != before) take_connections();
}

int WatchServer::wait_handles(HANDLE* handles, int room) {
  let_go_of_the_late();
  int n = 0;
  auto add = [&](const Operation& op) {
    if (op.busy && n < room) handles[n++] = op.event.get();
  };
  if (watcher_) {
    add(watcher_->connection->in);
    add(watcher_->connection->out);
  }
  // A connection that has come while there is no room is left until there is.
  if (listener_ && pending_.size() < room_for_pending()) add(listener_->in);
  for (const auto& c : pending_) add(c->answered ? c->out : c->in);
  return n;
}

int WatchServer::wake_within_ms() const {
  if (pending_.empty()) return -1;
  long long first = pending_.front()->deadline_ms;
  for (const auto& c : pending_) first = std::min(first, c->deadline_ms);
  return static_cast<int>(std::clamp<long long>(first - now_ms(), 0, request_wait_ms));
}

void WatchServer::service() {
  let_go_of_the_late();
  for (size_t i = 0; i < pending_.size();) {
    Request request = serve_pending(*pending_[i]);
    if (request == Request::waiting) {
      ++i;
      continue;
    }
    std::unique_ptr<Connection> c = std::move(pending_[i]);
    pending_.erase(pending_.begin() + static_cast<long>(i));
    if (request == Request::watch) attach(std::move(c));
  }
  if (watcher_) {
    send_backlog();
    read_watcher(0);
  }
  if (watcher_ && watcher_->broken) detach();
  take_connections();
}

// Called from inside the screen's updates: it never lets the watcher go there (its view may be
// in use), it only marks it for the next service.
void WatchServer::queue(std::string_view bytes) {
  if (!watcher_ || watcher_->broken || bytes.empty()) return;
  watcher_->backlog += bytes;
  send_backlog();
  if (watcher_->backlog.size() > backlog_limit) watcher_->broken = true;
}

void WatchServer::send_backlog() {
  Watcher& w = *watcher_;
  Connection& c = *w.connection;
  // One write at a time; each that ends at once makes way for the next.
  while (!w.broken) {
    if (c.out.busy) {
      if (!HasOverlappedIoCompleted(&c.out.overlapped)) return;
      DWORD n = 0;
      if (!c.take_end(c.out, n)) {
        w.broken = true;
        return;
      }
      if (n < c.sending.size()) w.backlog.insert(0, c.sending, n);
    }
    if (w.backlog.empty()) return;
    size_t chunk = std::min<size_t>(w.backlog.size(), pipe_out_buffer);
    c.sending.assign(w.backlog, 0, chunk);
    w.backlog.erase(0, chunk);
    if (!c.start_write()) w.broken = true;
  }
}

bool WatchServer::read_watcher(int timeout_ms) {
  long long until = now_ms() + timeout_ms;
  // Bounded: an empty write of the watcher's ends the wait for nothing and is passed over.
  for (int turn = 0; turn < 16; ++turn) {
    if (!watcher_ || watcher_->broken) return false;
    Connection& c = *watcher_->connection;
    if (!c.in.busy && !c.start_read(sizeof c.buf)) {
      watcher_->broken = true;  // gone: let go at the next service
      return false;
    }
    if (!HasOverlappedIoCompleted(&c.in.overlapped)) {
      long long left = until - now_ms();
      if (left <= 0 ||
          WaitForSingleObject(c.in.event.get(), static_cast<DWORD>(left)) != WAIT_OBJECT_0)
        return false;
      continue;
    }
    DWORD n = 0;
    if (!c.take_end(c.in, n)) {
      watcher_->broken = true;
      return false;
    }
    if (n == 0) continue;
    std::string bytes(c.buf, n);
    // The next read is under way before the keys are taken, so that the console's wait
    // hears of more.
    if (!c.start_read(sizeof c.buf)) watcher_->broken = true;
    take_watcher_bytes(bytes);
    return true;
  }
  return false;
}

void WatchServer::take_watcher_bytes(std::string_view bytes) {
  keys_.take(bytes, [this] {
    if (watcher_ && !watcher_->broken) watcher_->view->start(screen_);
  });
}

std::optional<Key> WatchServer::read_key() {
  read_watcher(0);
  std::optional<Key> key = keys_.next(false);
  // An escape sequence has begun: the rest of it comes right behind.
  while (!key && keys_.buffered()) {
    if (!read_watcher(escape_wait_ms)) return keys_.next(true);
    key = keys_.next(false);
  }
  if (watcher_ && watcher_->broken) detach();
  return key;
}

}  // namespace dvs
