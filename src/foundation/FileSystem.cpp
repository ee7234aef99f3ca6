/*
 * Wraps POSIX file calls so that failures come back as an errno value with a sentence naming the
 * path. Both read functions share one routine that opens first and then judges the open
 * descriptor. An atomic write goes through a temporary file whose name carries a fixed prefix, and
 * the leftover sweep recognises its targets by that same prefix. Moving a file aside builds on the
 * non-replacing move and tries further names while it reports a collision.
 */
#include "foundation/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <system_error>

namespace nookery::fs {

namespace {

namespace stdfs = std::filesystem;

std::string quoted(const stdfs::path& p) { return "\"" + p.string() + "\""; }

Error systemError(int code, std::string what) {
    return Error{code, std::move(what) + ": " + std::system_category().message(code)};
}

// Closes a descriptor once, at the end of the scope unless released first.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the result: a failed close can mean a failed write.
    int close() {
        // The member is cleared before the call, so the destructor never closes the number a
        // second time, even when this close fails; by then another thread could have been given
        // the same number.
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd);
    }

private:
    int fd_;
};

bool writeAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            // A signal arrived before any byte was written, so the same range is tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take fewer bytes than asked: if 60 of 100 go out, the next turn starts at
        // offset 60 with 40 left.
        done += static_cast<size_t>(n);
    }
    return true;
}

// The names an open folder holds, without "." and "..", sorted by byte value; closes the folder.
Result<std::vector<std::string>> namesIn(DIR* dir, const stdfs::path& path) {
    std::vector<std::string> names;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it must be zero before each call.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            // Saved before closedir, which may change errno.
            const int code = errno;
            ::closedir(dir);
            if (code != 0) return systemError(code, "cannot list " + quoted(path));
            break;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        names.emplace_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Opens `path` with `flags` added to a plain read-only open and reads what was opened, when it is a regular file.
Result<std::string> readOpened(const stdfs::path& path, uint64_t maxSize, int flags) {
    int raw;
    do {
        raw = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | flags);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0) {
        if (errno == ELOOP && (flags & O_NOFOLLOW))
            return Error{ELOOP, "cannot open " + quoted(path) + ": it is a symbolic link"};
        return systemError(errno, "cannot open " + quoted(path));
    }
    FileDescriptor fd(raw);
    struct stat st {};
    // The checks use the open descriptor, not the path, so the file that is checked is the file
    // that is read, even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0) return systemError(errno, "cannot read " + quoted(path));
    if (S_ISDIR(st.st_mode)) return systemError(EISDIR, "cannot read " + quoted(path));
    if (!S_ISREG(st.st_mode)) return Error{EINVAL, "cannot read " + quoted(path) + ": not a regular file"};
    // Refuses an oversized file before any memory is reserved for it; a file of exactly maxSize
    // bytes passes.
    if (static_cast<uint64_t>(st.st_size) > maxSize) return systemError(EFBIG, "cannot read " + quoted(path));
    std::string bytes;
    bytes.reserve(static_cast<size_t>(st.st_size) + kReadPadding);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return systemError(errno, "cannot read " + quoted(path));
        }
        if (n == 0) break;
        // The file can grow after fstat, so the limit is applied again to the bytes that really
        // arrive.
        if (bytes.size() + static_cast<size_t>(n) > maxSize) return systemError(EFBIG, "cannot read " + quoted(path));
        bytes.append(buffer, static_cast<size_t>(n));
    }
    return bytes;
}

}  // namespace

Result<std::string> readFile(const stdfs::path& path, uint64_t maxSize) { return readOpened(path, maxSize, 0); }

Result<std::string> readFileNoFollow(const stdfs::path& path, uint64_t maxSize) {
    // Without following a final link, and without waiting for a writer when a FIFO is there: what was opened is
    // read only when it is a regular file (non-blocking reads make no difference to one).
    return readOpened(path, maxSize, O_NOFOLLOW | O_NONBLOCK);
}

Result<void> writeFileAtomically(const stdfs::path& path, std::string_view bytes, mode_t mode) {
    if (!path.has_filename()) return Error{EINVAL, "cannot write " + quoted(path) + ": not a file name"};
    const stdfs::path folder = path.has_parent_path() ? path.parent_path() : stdfs::path(".");

    // A file being replaced keeps its permission bits.
    struct stat existing {};
    // Because lstat looks at the entry itself, a symbolic link at the path does not hand on its
    // target's mode. The mask drops the file type: 0100644 becomes 0644.
    if (::lstat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;

    std::string temporary = (folder / (std::string(kAtomicWritePrefix) + "XXXXXX")).string();
    // mkostemp writes the chosen letters into the string in place, so from here on it holds the
    // real name that the cleanup and the rename use.
    const int raw = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (raw < 0) return systemError(errno, "cannot write " + quoted(path));
    FileDescriptor fd(raw);
    // Takes the code by value, so the unlink cannot disturb the error that is reported. The
    // descriptor, if still open, is closed by its owner on return.
    auto fail = [&](int code) {
        ::unlink(temporary.c_str());
        return systemError(code, "cannot write " + quoted(path));
    };
    // Sets the mode explicitly, since mkostemp creates the file as 0600; unlike a mode given at
    // creation, this one is not reduced by the umask.
    if (::fchmod(fd.get(), mode) != 0) return fail(errno);
    if (!writeAll(fd.get(), bytes)) return fail(errno);
    // The content must reach the disk before the rename; otherwise a crash could leave the final
    // name on a file whose data never arrived.
    if (::fsync(fd.get()) != 0) return fail(errno);
    // Closed before the rename, so an error that shows up only here still leaves the old file in
    // place.
    if (fd.close() != 0) return fail(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return fail(errno);

    // Make the rename itself durable. Not every file system can sync a folder; the data is written either way.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return Result<void>::success();
}

bool isAtomicWriteTemporaryName(std::string_view name) {
    constexpr size_t kRandomLength = 6;  // the "XXXXXX" of mkostemp
    // The prefix has 15 characters, so only names of exactly 21 get as far as the check of the
    // last six.
    if (name.size() != kAtomicWritePrefix.size() + kRandomLength || name.substr(0, kAtomicWritePrefix.size()) != kAtomicWritePrefix)
        return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(kAtomicWritePrefix.size()), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

Result<std::vector<stdfs::path>> removeAtomicWriteLeftovers(const stdfs::path& folder, const Logger& logger) {
    // The folder is opened once, as the writer reaches it; every look and every removal below is relative to
    // that descriptor, so a folder swapped meanwhile is not searched by accident.
    const int raw = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (raw < 0) {
        if (errno == ENOENT) return std::vector<stdfs::path>{};
        return systemError(errno, "cannot look for unfinished writes in " + quoted(folder));
    }
    FileDescriptor fd(raw);
    // fdopendir takes over the descriptor it is given, and namesIn closes it with the folder. The
    // duplicate leaves the first descriptor open for the checks and removals below.
    const int listed = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
    DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
    if (dir == nullptr) {
        const int code = errno;
        // A failed fdopendir has not taken ownership, so the duplicate is closed here.
        if (listed >= 0) ::close(listed);
        return systemError(code, "cannot look for unfinished writes in " + quoted(folder));
    }
    // All names are collected before the first removal, so the folder does not change through this
    // loop while it is being read.
    auto names = namesIn(dir, folder);
    if (!names) return names.error();

    std::vector<stdfs::path> removed;
    for (const std::string& name : names.value()) {
        if (!isAtomicWriteTemporaryName(name)) continue;
        struct stat st {};
        if (::fstatat(fd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        const stdfs::path path = folder / name;
        if (::unlinkat(fd.get(), name.c_str(), 0) != 0) {
            // Something else removed the file first; it is neither logged nor listed as removed
            // here.
            if (errno == ENOENT) continue;
            logger.error("Could not remove %{public}s, left by a write that did not finish: %{public}s", path.string(),
                         std::system_category().message(errno));
            // One file that cannot be removed does not keep the others from being tried.
            continue;
        }
        logger.notice("Removed %{public}s (%{public}lu bytes), left by a write that did not finish", path.string(),
                      static_cast<uint64_t>(st.st_size));
        removed.push_back(path);
    }
    return removed;
}

Result<void> moveNoReplace(const stdfs::path& from, const stdfs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Result<void>::success();
    const int code = errno;
    const std::string what = "cannot move " + quoted(from) + " to " + quoted(to);
    // EINVAL also comes back when a folder is moved into itself, so the message says only that the
    // file system may be the cause.
    if (code == EINVAL || code == ENOSYS)
        return systemError(code, what + " (moving without replacing may not be possible on this file system)");
    return systemError(code, what);
}

std::string fileNameStamp(Date date) {
    // Rounds down rather than toward zero, which matters before 1970: -0.5 becomes -1 and gives
    // 19691231T235959Z, where a bare cast would give 0.
    const std::time_t seconds = static_cast<std::time_t>(std::floor(date.timeIntervalSince1970()));
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

Result<std::optional<stdfs::path>> keepAside(const stdfs::path& file, std::string_view tag, Date now) {
    const std::string base = file.filename().string() + "." + std::string(tag) + "-" + fileNameStamp(now);
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        // Attempt 0 uses the plain name and attempts 1 to 99 add their number, so 100 names are
        // tried. The move itself finds out whether a name is free, which leaves no gap between a
        // test and the rename.
        const stdfs::path target = file.parent_path() / (attempt == 0 ? base : base + "-" + std::to_string(attempt));
        auto moved = moveNoReplace(file, target);
        if (moved) return std::optional<stdfs::path>(target);
        if (moved.error().code == ENOENT) return std::optional<stdfs::path>();  // gone meanwhile
        // Only a taken name is worth another attempt; any other failure ends the search.
        if (moved.error().code != EEXIST) return moved.error();
    }
    return Error{EEXIST, "no free name was found to keep " + quoted(file) + " aside"};
}

Result<void> removeEmptyDirectory(const stdfs::path& path) {
    if (::rmdir(path.c_str()) == 0) return Result<void>::success();
    // POSIX lets rmdir report a folder that is not empty with either code; callers see just
    // ENOTEMPTY.
    const int code = errno == EEXIST ? ENOTEMPTY : errno;
    return systemError(code, "cannot remove the folder " + quoted(path));
}

bool entryExists(const stdfs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) return true;
    // ENOTDIR means that something other than a folder stands on the way, so nothing can exist
    // below it.
    return errno != ENOENT && errno != ENOTDIR;
}

Result<std::vector<std::string>> listDirectory(const stdfs::path& path) {
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr) return systemError(errno, "cannot list " + quoted(path));
    return namesIn(dir, path);
}

Result<void> createDirectories(const stdfs::path& path, mode_t mode) {
    if (path.empty()) return Error{EINVAL, "cannot create a folder without a name"};
    stdfs::path current;
    // Builds the path up part by part: "/a/b" visits "/", "/a" and "/a/b".
    for (const stdfs::path& part : path) {
        current /= part;
        // These parts name nothing to create (a trailing slash gives an empty one), but they have
        // already been appended, so later parts resolve correctly.
        if (part.empty() || part == "/" || part == "." || part == "..") continue;
        if (::mkdir(current.c_str(), mode) == 0) continue;
        const int code = errno;
        struct stat st {};
        // Creating first and looking afterwards accepts a folder that another process made in
        // between. stat follows links, so a symbolic link to a folder counts as one.
        if (code == EEXIST && ::stat(current.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return systemError(code == EEXIST ? ENOTDIR : code, "cannot create the folder " + quoted(current));
    }
    return Result<void>::success();
}

}  // namespace nookery::fs
