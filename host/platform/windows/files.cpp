// The real disk on Windows: CreateFileW, ReadFile, WriteFile, FlushFileBuffers, a rename by
// handle and LockFileEx. Each failure is kept with the errno its Windows error stands for, so
// that the callers and the messages are the same on both systems.
#include "host/platform/files.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

namespace dvs {

namespace {

// The errno that a Windows error stands for. A file or region another holds is EWOULDBLOCK
// where a lock was asked for (the caller waits and tries again), else EACCES.
int errno_of(DWORD error, bool locking = false) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return locking ? EWOULDBLOCK : EACCES;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

FileStatus failure(std::string_view doing, const std::string& name, int error_number) {
  return FileStatus::failure(std::string(doing) + " " + name, error_number);
}

FileStatus failed(std::string_view doing, const std::string& name, DWORD error = GetLastError()) {
  return failure(doing, name, errno_of(error));
}

// A UTF-8 name as Windows takes it; false for bytes that are no UTF-8.
bool widen(const std::string& name, std::wstring& wide) {
  wide.clear();
  if (name.empty()) return true;
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                              static_cast<int>(name.size()), nullptr, 0);
  if (n <= 0) return false;
  wide.resize(static_cast<size_t>(n));
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(),
                             static_cast<int>(name.size()), wide.data(), n) == n;
}

std::string narrow(const wchar_t* wide) {
  int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (n <= 1) return "";
  std::string name(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, -1, name.data(), n, nullptr, nullptr);
  name.pop_back();  // the terminating NUL
  return name;
}

// A handle closed when it goes.
class Handle {
 public:
  explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_;
};

// Every open lets the other nodes read, write, rename and delete the file meanwhile, as they
// may on a POSIX system; a file replaced under a reader is then replaced all the same.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What stands at a name that is not a regular file.
enum class Kind { regular, link, folder, device, pipe, other };

const char* words_of(Kind kind) {
  switch (kind) {
    case Kind::regular:
      return "";
    case Kind::link:
      return "a symbolic link";
    case Kind::folder:
      return "a folder";
    case Kind::device:
      return "a device";
    case Kind::pipe:
      return "a named pipe";
    case Kind::other:
      break;
  }
  return "something else";
}

FileStatus not_regular(std::string_view doing, const std::string& name, Kind kind) {
  return FileStatus::failure(std::string(doing) + " " + name, kind == Kind::link ? ELOOP : EINVAL,
                             std::string("not a regular file (") + words_of(kind) + ")");
}

// A reparse point that stands for another name: a symbolic link, a junction, a mount point.
// The others (OneDrive's files, deduplicated or compressed ones) are files whose bytes a driver
// of the system keeps: read through it, they are regular files.
bool is_link(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsReparseTagNameSurrogate(tag);
}

// What an open handle is; `filtered` tells a reparse point whose driver must be let in.
Kind kind_of(HANDLE handle, bool* filtered = nullptr) {
  if (filtered) *filtered = false;
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      break;
    case FILE_TYPE_CHAR:
      return Kind::device;
    case FILE_TYPE_PIPE:
      return Kind::pipe;
    default:
      return Kind::other;
  }
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info))
    return Kind::other;
  if (is_link(info.FileAttributes, info.ReparseTag)) return Kind::link;
  if (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::folder;
  if (filtered) *filtered = (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return Kind::regular;
}

// What is at a name, looked at without following a link or reading anything: the handle has
// no access but to the attributes (FILE_FLAG_BACKUP_SEMANTICS lets it be a folder's). Sets
// `missing` when nothing is there; false with `error` set when it cannot be looked at.
bool kind_at(const std::wstring& name, Kind& kind, bool& missing, DWORD& error) {
  missing = false;
  Handle handle(CreateFileW(name.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) {
    error = GetLastError();
    missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    return missing;
  }
  kind = kind_of(handle.get());
  return true;
}

// Opens a file of the folder: never through a link (FILE_FLAG_OPEN_REPARSE_POINT opens the
// link itself, which is then refused, so nothing is read, written or created where it points),
// and only a regular file. `disposition` is OPEN_EXISTING, or OPEN_ALWAYS to create a missing
// one: a file is emptied only once it is known to be regular, never by the open. An invalid
// handle with `status` set when it cannot be had.
Handle open_regular(const std::string& name, DWORD access, DWORD disposition, DWORD flags,
                    FileStatus& status) {
  std::wstring wide;
  if (!widen(name, wide)) {
    status = failure("open", name, EINVAL);
    return Handle();
  }
  access |= FILE_READ_ATTRIBUTES;  // what kind_of needs
  Handle handle(CreateFileW(wide.c_str(), access, share_all, nullptr, disposition,
                            flags | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) {
    DWORD error = GetLastError();
    // A folder (or a link to one) cannot be opened as a file: it is named for what it is.
    Kind kind = Kind::regular;
    bool missing = false;
    DWORD ignored = 0;
    if (error == ERROR_ACCESS_DENIED && kind_at(wide, kind, missing, ignored) &&
        kind != Kind::regular && !missing) {
      status = not_regular("open", name, kind);
    } else {
      status = failed("open", name, error);
    }
    return Handle();
  }
  bool filtered = false;
  Kind kind = kind_of(handle.get(), &filtered);
  if (kind == Kind::regular && filtered) {
    // Opened again through its driver, by the handle: the same file, whatever the name is now.
    HANDLE again = ReOpenFile(handle.get(), access, share_all, flags);
    const DWORD error = GetLastError();
    handle = Handle(again);
    if (!handle.valid()) {
      status = failed("open", name, error);
      return Handle();
    }
    kind = kind_of(handle.get());
  }
  if (kind != Kind::regular) {
    status = not_regular("open", name, kind);
    return Handle();
  }
  return handle;
}

// Writes all of `bytes` at the handle's place (its end, for a handle that appends).
bool write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD n = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(handle, bytes.data(), chunk, &n, nullptr)) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

class WindowsWritableFile : public WritableFile {
 public:
  WindowsWritableFile(Handle handle, std::string name)
      : handle_(std::move(handle)), name_(std::move(name)) {}

  FileStatus append(std::string_view bytes) override {
    if (!handle_.valid()) return failure("write", name_, EBADF);
    if (!write_all(handle_.get(), bytes)) return failed("write", name_);
    return {};
  }

  FileStatus sync() override {
    if (!handle_.valid()) return failure("fsync", name_, EBADF);
    if (!FlushFileBuffers(handle_.get())) return failed("fsync", name_);
    return {};
  }

  FileStatus close() override {
    if (!handle_.valid()) return failure("close", name_, EBADF);
    if (!CloseHandle(handle_.release())) return failed("close", name_);
    return {};
  }

 private:
  Handle handle_;
  std::string name_;
};

// The errors with which a file system refuses a kind of rename it does not know.
bool refused_as_unknown(DWORD error) {
  return error == ERROR_INVALID_PARAMETER || error == ERROR_NOT_SUPPORTED ||
         error == ERROR_INVALID_FUNCTION;
}

// Renames the open file `handle` to the full path `to`, over a file there when `replace`.
// First with POSIX semantics (NTFS, Windows 10 and later), under which a file replaced while
// others have it open goes from the folder at once and they keep reading it; else as the file
// system renames, which refuses to replace a file that is open.
DWORD rename_handle(HANDLE handle, const std::wstring& to, bool replace) {
  const size_t name_bytes = to.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + name_bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name_bytes);
  std::memcpy(info->FileName, to.data(), name_bytes);
  // FileRenameInfoEx, which this SDK names only for later systems than it builds for.
  constexpr auto rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  info->Flags =
      FILE_RENAME_FLAG_POSIX_SEMANTICS | (replace ? FILE_RENAME_FLAG_REPLACE_IF_EXISTS : 0);
  const DWORD size = static_cast<DWORD>(buffer.size());
  if (SetFileInformationByHandle(handle, rename_info_ex, info, size)) return 0;
  if (DWORD error = GetLastError(); !refused_as_unknown(error)) return error;
  info->Flags = 0;
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  if (SetFileInformationByHandle(handle, FileRenameInfo, info, size)) return 0;
  return GetLastError();
}

// Whether a rename over `to` was refused only because another has that file open (a reader of
// another node, for a moment): a regular file that may be written is there.
bool target_busy(DWORD error, const std::wstring& to) {
  if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) return false;
  DWORD attributes = GetFileAttributesW(to.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         !(attributes &
           (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// How long a rename waits for the readers of the file it replaces, where the file system
// cannot replace a file that is open: long enough for any read of a record file.
constexpr ULONGLONG busy_patience_ms = 5000;

std::wstring full_path(const std::wstring& name) {
  DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (n == 0) return name;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
  full.resize(n);
  return full;
}

// Renames `from` over `to`; when `durable`, the rename is on the disk before this returns.
FileStatus move_over(const std::string& from, const std::string& to, bool durable) {
  std::wstring wide_from, wide_to;
  if (!widen(from, wide_from) || !widen(to, wide_to)) return failure("rename", from, EINVAL);
  // The name itself, link or folder, is renamed, as rename(2) does. Write access lets the file
  // be flushed after: on NTFS that also commits the journal that holds the rename.
  const DWORD flags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
  const DWORD access = DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES;
  bool writable = durable;
  Handle handle(CreateFileW(wide_from.c_str(), access | (writable ? GENERIC_WRITE : 0), share_all,
                            nullptr, OPEN_EXISTING, flags, nullptr));
  if (!handle.valid() && writable && GetLastError() == ERROR_ACCESS_DENIED) {
    writable = false;
    handle = Handle(
        CreateFileW(wide_from.c_str(), access, share_all, nullptr, OPEN_EXISTING, flags, nullptr));
  }
  if (!handle.valid()) return failed("rename", from);
  const std::wstring target = full_path(wide_to);
  const ULONGLONG start = GetTickCount64();
  DWORD error;
  while ((error = rename_handle(handle.get(), target, true)) != 0 && target_busy(error, target) &&
         GetTickCount64() - start < busy_patience_ms)
    Sleep(20);
  if (error != 0) {
    if (!refused_as_unknown(error)) return failed("rename", from, error);
    // A file system that renames nothing by its handle (some network shares).
    handle.reset();
    DWORD how = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
    if (!MoveFileExW(wide_from.c_str(), wide_to.c_str(), how)) return failed("rename", from);
    return {};
  }
  // A read-only file is renamed without the flush; one whose file system cannot flush it (a
  // folder's handle) has still been renamed.
  if (writable && !FlushFileBuffers(handle.get())) {
    DWORD flush_error = GetLastError();
    if (!refused_as_unknown(flush_error) && flush_error != ERROR_ACCESS_DENIED)
      return failed("fsync", to, flush_error);
  }
  return {};
}

// Where every node locks a lock file: one byte far beyond its data. A LockFileEx region cannot
// be read or written through other handles while it is held, unlike a flock, so a lock over
// the data would keep the waiting nodes from reading the holder's mark.
constexpr DWORD lock_offset_high = 0x7FFFFFFF;  // offset 0x7FFFFFFF'00000000

OVERLAPPED at_offset(DWORD low, DWORD high, HANDLE event) {
  OVERLAPPED overlapped{};
  overlapped.Offset = low;
  overlapped.OffsetHigh = high;
  overlapped.hEvent = event;
  return overlapped;
}

// Whether a LockFileEx that must wait is queued by the system. Wine accepts an overlapped one
// and never completes it (its NtLockFile has no asynchronous wait): there the lock is tried
// again every few milliseconds instead, for as long.
bool system_queues_locks() {
  static const bool queues =
      GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") == nullptr;
  return queues;
}

// The lock, taken at once or not at all: 0, EWOULDBLOCK, or the errno.
int try_lock_once(HANDLE file) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return errno_of(GetLastError());
  OVERLAPPED overlapped = at_offset(0, lock_offset_high, event.get());
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &overlapped))
    return 0;
  DWORD error = GetLastError(), done = 0;
  if (error == ERROR_IO_PENDING && GetOverlappedResult(file, &overlapped, &done, TRUE)) return 0;
  if (error == ERROR_IO_PENDING) error = GetLastError();
  return errno_of(error, true);
}

DWORD milliseconds(double seconds) {
  if (seconds < 0) return INFINITE;
  return static_cast<DWORD>(std::min(std::ceil(seconds * 1000), 4e9));
}

// Takes the lock of a handle opened with FILE_FLAG_OVERLAPPED, waiting for it in the system's
// queue at most `patience` seconds (not at all when 0, for ever when below 0): 0; EWOULDBLOCK
// when another held it all that time; else the errno. No signal ends the wait on Windows: the
// console's events come on a thread of their own, and the caller looks at them between slices.
int lock_within(HANDLE file, double patience) {
  int error = try_lock_once(file);
  if (error != EWOULDBLOCK || patience == 0) return error;
  if (!system_queues_locks()) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
      Sleep(10);
      if ((error = try_lock_once(file)) != EWOULDBLOCK) return error;
      if (patience >= 0 && static_cast<double>(GetTickCount64() - start) >= patience * 1000)
        return EWOULDBLOCK;
    }
  }
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return errno_of(GetLastError());
  OVERLAPPED overlapped = at_offset(0, lock_offset_high, event.get());
  if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &overlapped)) return 0;
  if (DWORD pending = GetLastError(); pending != ERROR_IO_PENDING) return errno_of(pending, true);
  if (WaitForSingleObject(event.get(), milliseconds(patience)) != WAIT_OBJECT_0)
    CancelIoEx(file, &overlapped);
  // The request has ended before its OVERLAPPED goes: granted (perhaps just as the slice
  // ended, before the cancel), or cancelled.
  DWORD done = 0;
  if (GetOverlappedResult(file, &overlapped, &done, TRUE)) return 0;
  DWORD failed_with = GetLastError();
  return failed_with == ERROR_OPERATION_ABORTED ? EWOULDBLOCK : errno_of(failed_with, true);
}

// Opens a lock file for LockFileEx's queue (an overlapped handle), created when missing.
Handle open_lock_file(const std::string& name, FileStatus& status) {
  return open_regular(name, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, FILE_FLAG_OVERLAPPED,
                      status);
}

class WindowsLock : public FileLock {
 public:
  explicit WindowsLock(Handle handle) : handle_(std::move(handle)) {}
  // Closing the handle lets the lock go.

 private:
  Handle handle_;
};

// Reads or writes at offset 0 of an overlapped handle, waiting for it to end; the bytes moved.
DWORD transfer_at_start(HANDLE file, bool write, void* data, DWORD size) {
  Handle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!event.valid()) return 0;
  OVERLAPPED overlapped = at_offset(0, 0, event.get());
  DWORD done = 0;
  BOOL ok = write ? WriteFile(file, data, size, nullptr, &overlapped)
                  : ReadFile(file, data, size, nullptr, &overlapped);
  if (!ok && GetLastError() != ERROR_IO_PENDING) return 0;
  return GetOverlappedResult(file, &overlapped, &done, TRUE) ? done : 0;
}

// The mark read from the start of a lock file: its first line, at most 64 bytes.
std::string read_mark(HANDLE file) {
  char buf[64];
  DWORD n = transfer_at_start(file, false, buf, sizeof buf);
  std::string text(buf, n);
  return text.substr(0, text.find('\n'));
}

class WindowsQueuedLock : public QueuedLock {
 public:
  WindowsQueuedLock(Handle handle, std::string name)
      : handle_(std::move(handle)), name_(std::move(name)) {}
  // Closing the handle lets the lock go.

  FileStatus wait(double slice) override {
    // A handle's lock is not taken twice: held already, it is held again at once.
    if (!held_) {
      if (int error = lock_within(handle_.get(), std::max(slice, 0.0)); error != 0)
        return failure("lock", name_, error);
      held_ = true;
    }
    // The mark is for the nodes waiting, written over the last one in place (the same length
    // every time) and not flushed: a mark that cannot be written only hides that the lock
    // changes hands, and the records written next find what is wrong with the disk.
    long process = 0;
    unsigned long long count = 0;
    read_lock_mark(read_mark(handle_.get()), process, count);
    std::string mark = lock_mark(static_cast<long>(GetCurrentProcessId()), count + 1);
    mark.resize(31, ' ');
    mark += '\n';
    transfer_at_start(handle_.get(), true, mark.data(), static_cast<DWORD>(mark.size()));
    return {};
  }

  std::string mark() override { return read_mark(handle_.get()); }

 private:
  Handle handle_;
  std::string name_;
  bool held_ = false;
};

// A random name beside `name` for a file that only this program writes: made with CREATE_NEW,
// so that one planted there already is never written into.
std::string temporary_beside(const std::string& name) {
  std::random_device device;  // the system's random numbers (rand_s)
  const std::uint64_t bits = (static_cast<std::uint64_t>(device()) << 32) | device();
  char suffix[17];
  std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(bits));
  return name + "." + suffix + ".tmp";
}

class WindowsFiles : public Files {
 public:
  FileStatus read(const std::string& name, std::string& contents,
                  size_t most = std::string::npos) override {
    contents.clear();
    FileStatus status;
    Handle file = open_regular(name, GENERIC_READ, OPEN_EXISTING, 0, status);
    if (!file.valid()) return status;
    char buf[65536];
    while (contents.size() < most) {
      DWORD n = 0;
      const DWORD want = static_cast<DWORD>(std::min(sizeof buf, most - contents.size()));
      if (!ReadFile(file.get(), buf, want, &n, nullptr)) return failed("read", name);
      if (n == 0) break;
      contents.append(buf, n);
    }
    return {};
  }

  FileStatus probe(const std::string& name, std::int64_t& length) override {
    FileStatus status;
    Handle file = open_regular(name, GENERIC_READ, OPEN_ALWAYS, 0, status);
    if (!file.valid()) return status;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return failed("stat", name);
    length = static_cast<std::int64_t>(size.QuadPart);
    return {};
  }

  // Windows has no mode or group to pass on: a new file takes the permissions (the ACL) that
  // its folder gives the files made in it, as the file it replaces did, so `like` has nothing
  // to give it.
  FileStatus create(const std::string& name, const std::string& /*like*/,
                    std::unique_ptr<WritableFile>& file) override {
    FileStatus status;
    Handle handle = open_regular(name, GENERIC_WRITE, OPEN_ALWAYS, 0, status);
    if (!handle.valid()) return status;
    if (!SetEndOfFile(handle.get())) return failed("open", name);  // at its start: emptied
    file = std::make_unique<WindowsWritableFile>(std::move(handle), name);
    return {};
  }

  FileStatus rename(const std::string& from, const std::string& to) override {
    return move_over(from, to, true);
  }

  FileStatus rename_unsynced(const std::string& from, const std::string& to) override {
    return move_over(from, to, false);
  }

  // Windows cannot flush a folder: a user's handle of a folder refuses FlushFileBuffers, and
  // only an administrator may flush the whole volume. A rename here lasts once its file is
  // flushed (rename does it, and on NTFS that commits the journal holding the renames made
  // before it too) or the system's lazy writer has committed the journal, within seconds. The
  // folder is only looked for, so that a wrong one is still told.
  FileStatus sync_folder(const std::string& folder) override { return look_for(folder); }

  FileStatus remove(const std::string& name) override {
    std::wstring wide;
    if (!widen(name, wide)) return failure("delete", name, EINVAL);
    if (!DeleteFileW(wide.c_str())) return failed("delete", name);
    return {};
  }

  FileStatus append(const std::string& name, std::string_view bytes) override {
    return append_to(name, bytes, true);
  }

  FileStatus lock(const std::string& name, std::unique_ptr<FileLock>& lock) override {
    return take_lock(name, lock, -1);
  }

  FileStatus try_lock(const std::string& name, std::unique_ptr<FileLock>& lock,
                      double patience) override {
    return take_lock(name, lock, std::max(patience, 0.0));
  }

  FileStatus open_queued_lock(const std::string& name, std::unique_ptr<QueuedLock>& lock) override {
    FileStatus opened;
    Handle file = open_lock_file(name, opened);
    if (!file.valid()) return opened;
    lock = std::make_unique<WindowsQueuedLock>(std::move(file), name);
    return {};
  }

  // The read-only attribute is what the sysop sets to keep a file as it is, and it refuses a
  // rename over the file too. A folder's attribute means nothing (Explorer keeps its own use
  // for it): only its ACL could refuse, and the write itself tells.
  FileStatus check_writable(const std::string& name) override {
    std::wstring wide;
    if (!widen(name, wide)) return failure("stat", name, EINVAL);
    Kind kind = Kind::regular;
    bool missing = false;
    DWORD error = 0;
    if (!kind_at(wide, kind, missing, error)) return failed("stat", name, error);
    if (missing) return {};
    if (kind != Kind::regular && kind != Kind::folder) return not_regular("write", name, kind);
    DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return failed("stat", name);
    if (kind == Kind::regular && (attributes & FILE_ATTRIBUTE_READONLY))
      return failure("write", name, EACCES);
    return {};
  }

  FileStatus list(const std::string& folder, std::vector<std::string>& names) override {
    names.clear();
    std::wstring pattern;
    if (!widen(folder + "\\*", pattern)) return failure("open", folder, EINVAL);
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      // Not even "." in it: the root of an empty drive.
      if (error == ERROR_FILE_NOT_FOUND && look_for(folder).ok()) return {};
      return failed("open", folder, error);
    }
    do {
      std::string name = narrow(found.cFileName);
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    DWORD error = GetLastError();
    FindClose(search);
    if (error != ERROR_NO_MORE_FILES) return failed("read", folder, error);
    return {};
  }

  FileStatus make_folder(const std::string& name) override {
    std::wstring wide;
    if (!widen(name, wide)) return failure("create", name, EINVAL);
    if (CreateDirectoryW(wide.c_str(), nullptr)) return {};
    if (GetLastError() != ERROR_ALREADY_EXISTS) return failed("create", name);
    Kind kind = Kind::regular;
    bool missing = false;
    DWORD ignored = 0;
    if (kind_at(wide, kind, missing, ignored) && !missing && kind == Kind::folder) return {};
    return failure("create", name, EEXIST);
  }

  FileStatus create_new(const std::string& name, std::string_view bytes) override {
    // Written whole under a name of its own beside it, then renamed to its name, which must
    // still be free (a rename that does not replace fails on anything there, a link too): no
    // one finds the file there empty or half written. The temporary goes at once either way,
    // deleted through its handle so that no other file of that name can be.
    std::wstring wide_name;
    if (!widen(name, wide_name)) return failure("create", name, EINVAL);
    std::string temporary;
    std::wstring wide_temporary;
    Handle file;
    for (int attempt = 0; attempt < 8 && !file.valid(); ++attempt) {
      temporary = temporary_beside(name);
      widen(temporary, wide_temporary);
      file = Handle(CreateFileW(wide_temporary.c_str(), GENERIC_WRITE | DELETE, share_all, nullptr,
                                CREATE_NEW, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (!file.valid() && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!file.valid()) return failed("create", name);
    FileStatus status;
    if (!write_all(file.get(), bytes)) status = failed("write", temporary);
    if (status.ok()) {
      DWORD error = rename_handle(file.get(), full_path(wide_name), false);
      if (error != 0 && refused_as_unknown(error) &&
          MoveFileExW(wide_temporary.c_str(), wide_name.c_str(), 0))
        error = 0;
      else if (error != 0 && refused_as_unknown(error))
        error = GetLastError();
      if (error != 0) status = failed("create", name, error);
    }
    if (!status.ok()) {
      FILE_DISPOSITION_INFO gone{TRUE};
      SetFileInformationByHandle(file.get(), FileDispositionInfo, &gone, sizeof gone);
    }
    return status;
  }

  FileStatus append_unsynced(const std::string& name, std::string_view bytes) override {
    return append_to(name, bytes, false);
  }

  // Flushing a whole volume needs an administrator: each file written here is flushed by
  // itself (append, sync) instead, and this only looks for `name`, as the folder must be there.
  FileStatus sync_all(const std::string& name) override { return look_for(name); }

 private:
  static FileStatus look_for(const std::string& name) {
    std::wstring wide;
    if (!widen(name, wide)) return failure("open", name, EINVAL);
    if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) return failed("open", name);
    return {};
  }

  // FILE_APPEND_DATA alone: every write goes to the end of the file as it is then, in one
  // step, so the lines of several nodes never mix.
  static FileStatus append_to(const std::string& name, std::string_view bytes, bool sync) {
    FileStatus opened;
    Handle handle = open_regular(name, FILE_APPEND_DATA | SYNCHRONIZE, OPEN_ALWAYS, 0, opened);
    if (!handle.valid()) return opened;
    WindowsWritableFile file(std::move(handle), name);
    FileStatus status = file.append(bytes);
    if (status.ok() && sync) status = file.sync();
    FileStatus closed = file.close();
    return status.ok() ? closed : status;
  }

  static FileStatus take_lock(const std::string& name, std::unique_ptr<FileLock>& lock,
                              double patience) {
    FileStatus opened;
    Handle file = open_lock_file(name, opened);
    if (!file.valid()) return opened;
    if (int error = lock_within(file.get(), patience); error != 0)
      return failure("lock", name, error);
    lock = std::make_unique<WindowsLock>(std::move(file));
    return {};
  }
};

}  // namespace

std::unique_ptr<Files> make_disk_files() {
  return std::make_unique<WindowsFiles>();
}

FileStatus check_regular(const std::string& name, std::string_view doing) {
  std::wstring wide;
  if (!widen(name, wide)) return failure("stat", name, EINVAL);
  Kind kind = Kind::regular;
  bool missing = false;
  DWORD error = 0;
  if (!kind_at(wide, kind, missing, error)) return failed("stat", name, error);
  return missing || kind == Kind::regular ? FileStatus() : not_regular(doing, name, kind);
}

}  // namespace dvs
