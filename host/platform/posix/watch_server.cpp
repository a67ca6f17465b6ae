#include "host/platform/posix/watch_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

namespace dvs {

namespace {

// For remove_watch_socket_now: plain data, written before the socket exists.
char socket_path_now[PATH_MAX];
volatile pid_t socket_owner = 0;

constexpr size_t max_pending = WatchServer::max_poll_fds - 2;
constexpr size_t longest_request = 16;

// The users' shared parent of their own watch folders, in the working folder.
constexpr std::string_view shared_watch_name = ".dvs-watch";

long long now_ms() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

std::system_error os_error(const std::string& what) {
  return std::system_error(errno, std::generic_category(), what);
}

// The shared parent of the users' folders, made open to all with the sticky bit (as /tmp is)
// when missing: each user may add his own folder, and no one may take another's away.
void make_shared_parent(const std::string& parent) {
  // Made with its mode at once: a door of another user may be making its folder in it now.
  mode_t old_mask = umask(0);
  int made = mkdir(parent.c_str(), 01777);
  int saved = errno;
  umask(old_mask);
  errno = saved;
  if (made != 0 && errno != EEXIST) throw os_error("cannot make " + parent);
  struct stat st {};
  if (made == 0 && lstat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
      (st.st_mode & 01777) != 01777 && chmod(parent.c_str(), 01777) != 0)
    throw os_error("cannot open " + parent + " to every user");
}

// The folder, made owner only when missing; one that is there must be a real folder of ours that
// no one else can write into (another user who made it first could take the sockets' place).
void make_private_folder(const std::string& folder) {
  if (std::string parent = shared_watch_parent(folder); !parent.empty()) {
    // What is planted in the parent's place is refused before anything is made in it.
    if (std::string problem = watch_folder_problem(folder); !problem.empty()) {
      errno = EPERM;
      throw os_error(problem);
    }
    make_shared_parent(parent);
  }
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw os_error("cannot make " + folder);
  if (std::string problem = watch_folder_problem(folder); !problem.empty()) {
    errno = EPERM;
    throw os_error(problem);
  }
  struct stat st {};
  if (lstat(folder.c_str(), &st) != 0) throw os_error("cannot look at " + folder);
  if ((st.st_mode & 0777) != 0700 && chmod(folder.c_str(), 0700) != 0)
    throw os_error("cannot make " + folder + " private");
}

// Removes the sockets of doors that are gone (killed before they could remove their own).
void remove_stale_sockets(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.size() <= 5 || name.substr(name.size() - 5) != ".sock") continue;
    std::string_view digits = name.substr(0, name.size() - 5);
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
      continue;
    pid_t pid = static_cast<pid_t>(std::stol(std::string(digits)));
    if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH)
      unlink((folder + "/" + std::string(name)).c_str());
  }
  closedir(dir);
}

// Sends what the socket takes now; the rest is the caller's to keep or drop.
// Returns the bytes sent, or -1 when the peer is gone.
ssize_t send_some(int fd, std::string_view bytes) {
  for (;;) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
  }
}

bool same_user(int fd) {
  ucred peer{};
  socklen_t len = sizeof peer;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == geteuid();
}

}  // namespace

std::string watch_folder_problem(const std::string& folder) {
  struct stat st {};
  if (std::string parent = shared_watch_parent(folder); !parent.empty()) {
    if (lstat(parent.c_str(), &st) != 0) return "";
    if (S_ISLNK(st.st_mode)) return parent + " is a symbolic link, not a folder";
    if (!S_ISDIR(st.st_mode)) return parent + " is not a folder";
    // Without the sticky bit, whoever may write into it may move a user's folder away and put
    // his own in its place.
    if ((st.st_mode & 022) && !(st.st_mode & S_ISVTX))
      return parent + " may be written by other users and has no sticky bit";
  }
  if (lstat(folder.c_str(), &st) != 0) return "";
  if (S_ISLNK(st.st_mode)) return folder + " is a symbolic link, not a folder";
  if (!S_ISDIR(st.st_mode)) return folder + " is not a folder";
  if (st.st_uid != geteuid()) return folder + " belongs to another user";
  // Its group too: a member could plant sockets in it.
  if (st.st_mode & 022) return folder + " may be written by other users";
  return "";
}

std::string watch_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return std::string(runtime) + "/dvs";
  return shared_watch_folder();
}

std::string shared_watch_folder() {
  return std::string(shared_watch_name) + "/" + std::to_string(geteuid());
}

std::string shared_watch_parent(const std::string& folder) {
  std::string own = std::to_string(geteuid());
  own.insert(0, 1, '/');
  if (folder.size() <= own.size() || folder.compare(folder.size() - own.size(), own.size(), own))
    return "";
  std::string parent = folder.substr(0, folder.size() - own.size());
  size_t slash = parent.rfind('/');
  std::string_view name = slash == std::string::npos ? std::string_view(parent)
                                                     : std::string_view(parent).substr(slash + 1);
  return name == shared_watch_name ? parent : "";
}

std::string watch_socket_path(const std::string& folder, long pid) {
  return folder + "/" + std::to_string(pid) + ".sock";
}

namespace {

std::string working_folder_path() {
  char here[PATH_MAX];
  return getcwd(here, sizeof here) ? here : ".";
}

std::string absolute_path(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? resolved : path;
}

}  // namespace

WatchOffer watch_offer() {
  std::string folder = watch_folder();
  std::string path = absolute_path(folder) + "/<process id>.sock";
  if (!folder.empty() && folder[0] != '/')
    path = working_folder_path() + "/" + folder + "/<process id>.sock";
  struct stat st {};
  std::string state;
  if (std::string problem = watch_folder_problem(folder); !problem.empty()) {
    // The door's own rule for the folder (and for the shared parent it lies in).
    state = problem + ": no one could watch the door";
  } else if (lstat(folder.c_str(), &st) != 0) {
    // Made where it is missing, and the users' shared parent first when that is missing too.
    std::string shared = shared_watch_parent(folder);
    std::string made = !shared.empty() && lstat(shared.c_str(), &st) != 0 ? shared : folder;
    size_t slash = made.rfind('/');
    std::string parent = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : made.substr(0, slash);
    state = access(parent.c_str(), W_OK | X_OK) == 0
                ? "the folder would be made, owner only"
                : "the folder cannot be made (" + std::string(std::strerror(errno)) +
                      "): no one could watch the door";
  } else {
    state = "the folder is there";
  }
  return WatchOffer{"watch socket", path + " (" + state + ")"};
}

void remove_watch_socket_now() {
  if (socket_owner != 0 && socket_owner == getpid()) {
    unlink(socket_path_now);
    socket_owner = 0;
  }
}

WatchServer::WatchServer(Screen& screen, const std::string& folder) : screen_(screen) {
  make_private_folder(folder);
  remove_stale_sockets(folder);
  path_ = watch_socket_path(folder, getpid());
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path_.size() >= sizeof addr.sun_path || path_.size() >= sizeof socket_path_now) {
    errno = ENAMETOOLONG;
    throw os_error("cannot listen on " + path_);
  }
  std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);

  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) throw os_error("cannot make a socket");
  // What is there already was left by an earlier process that had this id.
  unlink(path_.c_str());
  mode_t old_mask = umask(0177);
  int bound = bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  umask(old_mask);
  if (bound != 0 || chmod(path_.c_str(), 0600) != 0 || listen(listen_fd_, 4) != 0) {
    std::system_error e = os_error("cannot listen on " + path_);
    close(listen_fd_);
    if (bound == 0) unlink(path_.c_str());
    throw e;
  }
  std::memcpy(socket_path_now, path_.c_str(), path_.size() + 1);
  socket_owner = getpid();
}

WatchServer::~WatchServer() {
  detach();
  for (Pending& p : pending_) close(p.fd);
  close(listen_fd_);
  if (socket_owner == getpid()) socket_owner = 0;
  unlink(path_.c_str());
}

int WatchServer::poll_fds(pollfd* fds, int room) {
  if (watcher_ && watcher_->broken) detach();
  long long now = now_ms();
  for (size_t i = 0; i < pending_.size();) {
    if (pending_[i].deadline_ms <= now) {
      close(pending_[i].fd);
      pending_.erase(pending_.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  int n = 0;
  if (n < room) fds[n++] = pollfd{listen_fd_, POLLIN, 0};
  for (const Pending& p : pending_)
    if (n < room) fds[n++] = pollfd{p.fd, POLLIN, 0};
  if (watcher_ && n < room) {
    short events = POLLIN;
    if (!watcher_->backlog.empty()) events |= POLLOUT;
    fds[n++] = pollfd{watcher_->fd, events, 0};
  }
  return n;
}

int WatchServer::wake_within_ms() const {
  if (pending_.empty()) return -1;
  long long first = pending_.front().deadline_ms;
  for (const Pending& p : pending_) first = std::min(first, p.deadline_ms);
  return static_cast<int>(std::clamp<long long>(first - now_ms(), 0, request_wait_ms));
}

void WatchServer::service(const pollfd* fds, int count) {
  for (int i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    int fd = fds[i].fd;
    if (fd == listen_fd_) {
      accept_all();
    } else if (watcher_ && fd == watcher_->fd) {
      if (fds[i].revents & POLLOUT) send_backlog();
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) read_watcher(0);
    } else {
      for (size_t k = 0; k < pending_.size(); ++k) {
        if (pending_[k].fd != fd) continue;
        if (!read_request(pending_[k])) pending_.erase(pending_.begin() + static_cast<long>(k));
        break;
      }
    }
  }
  if (watcher_ && watcher_->broken) detach();
}

void WatchServer::accept_all() {
  for (;;) {
    int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      return;  // none left (or a connection that went away before it was taken)
    }
    if (!same_user(fd) || pending_.size() >= max_pending) {
      close(fd);
      continue;
    }
    pending_.push_back(Pending{fd, "", now_ms() + request_wait_ms});
  }
}

bool WatchServer::read_request(Pending& p) {
  char buf[longest_request];
  ssize_t n;
  do {
    n = recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (n <= 0) {
    close(p.fd);
    return false;
  }
  p.request.append(buf, static_cast<size_t>(n));
  size_t end = p.request.find('\n');
  if (end == std::string::npos) {
    if (p.request.size() < longest_request) return true;
    close(p.fd);
    return false;
  }
  std::string line = p.request.substr(0, end + 1);
  std::string rest = p.request.substr(end + 1);
  if (line == watch_protocol::info) {
    answer_info(p.fd);
  } else if (line == watch_protocol::watch) {
    if (watcher_) {
      send_some(p.fd, already_watched_line(getpid()));
      close(p.fd);
    } else {
      attach(p.fd);
      // Keys may have come right behind the request.
      if (!rest.empty()) take_watcher_bytes(rest);
    }
  } else {
    close(p.fd);
  }
  return false;
}

void WatchServer::answer_info(int fd) {
  send_some(fd, watch_info_line(getpid()));
  close(fd);
}

void WatchServer::attach(int fd) {
  watcher_ = std::make_unique<Watcher>();
  watcher_->fd = fd;
  keys_.reset();
  queue(watch_protocol::accepted);
  watcher_->view = std::make_unique<TerminalView>([this](std::string_view b) { queue(b); });
  watcher_->view->start(screen_);
  screen_.set_view(watcher_->view.get(), Screen::ViewSlot::watcher);
}

void WatchServer::detach() {
  if (!watcher_) return;
  screen_.set_view(nullptr, Screen::ViewSlot::watcher);
  close(watcher_->fd);
  watcher_.reset();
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
  std::string& backlog = watcher_->backlog;
  while (!backlog.empty() && !watcher_->broken) {
    ssize_t n = send_some(watcher_->fd, backlog);
    if (n < 0) watcher_->broken = true;
    if (n <= 0) break;
    backlog.erase(0, static_cast<size_t>(n));
  }
}

bool WatchServer::read_watcher(int timeout_ms) {
  if (!watcher_ || watcher_->broken) return false;
  if (timeout_ms > 0) {
    pollfd p{watcher_->fd, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
  }
  char buf[4096];
  ssize_t n;
  do {
    n = recv(watcher_->fd, buf, sizeof buf, MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
  if (n <= 0) {
    watcher_->broken = true;  // gone: let go at the next service
    return false;
  }
  take_watcher_bytes(std::string_view(buf, static_cast<size_t>(n)));
  return true;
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
    if (!read_watcher(ConsoleKeyboard::escape_wait_ms)) return keys_.next(true);
    key = keys_.next(false);
  }
  if (watcher_ && watcher_->broken) detach();
  return key;
}

}  // namespace dvs
