#include "editor/presets/PresetFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#include "editor/presets/FileOperations.h"

namespace morvaskelde::vudozizudiru::gui::presets {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCommitFailed = "Preset could not be committed; file exists or access denied.";
// Another instance holds the folder's lock only while it checks and renames one file; waiting
// longer than this means it hangs, and a save is refused rather than made unseen.
constexpr int kLockAttempts = 200;
constexpr int kLockRetryMillis = 10;

[[noreturn]] void refuse(const char* message) {
    throw std::runtime_error(message);
}

[[noreturn]] void refuseFile(const fs::path& file, std::string_view message) {
    throw std::runtime_error(presetFileMessage(file, message));
}

bool isAbsoluteSetting(const char* value) noexcept {
    return value != nullptr && value[0] == '/';
}

// Closes a descriptor when it leaves scope.
class Descriptor {
public:
    Descriptor(FileOperations& operations, int descriptor) : ops(operations), fd(descriptor) {}
    ~Descriptor() {
        if (fd >= 0)
            ops.close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const noexcept { return fd; }

private:
    FileOperations& ops;
    int fd;
};

class DirectoryListing {
public:
    DirectoryListing(FileOperations& operations, DIR* listing) : ops(operations), directory(listing) {}
    ~DirectoryListing() { ops.closedir(directory); }
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

private:
    FileOperations& ops;
    DIR* directory;
};

// Removes the temporary file of a write unless the write committed it.
class TemporaryFile {
public:
    TemporaryFile(FileOperations& operations, std::string filePath) : ops(operations), path(std::move(filePath)) {}
    ~TemporaryFile() {
        if (!path.empty())
            ops.unlink(path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    void release() noexcept { path.clear(); }

private:
    FileOperations& ops;
    std::string path;
};

// The folder's lock file, held (flock) from the check of the old file to the rename. Where the
// folder does not exist yet there is nothing to guard (Save As still never replaces); where the
// lock file cannot be made or locked at all the save goes on without it, since the write itself
// reports a folder it cannot write to.
class FolderLock {
public:
    FolderLock(FileOperations& operations, const fs::path& folder, const fs::path& target) : ops(operations) {
        const fs::path lockPath = folder / kPresetLockFileName;
        fd = ops.open(lockPath.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return;
        for (int attempt = 0;;) {
            if (ops.flock(fd, LOCK_EX | LOCK_NB) == 0)
                return;
            if (errno == EINTR)
                continue;
            if (errno != EWOULDBLOCK) {
                release();
                return;
            }
            if (++attempt >= kLockAttempts) {
                release();
                refuseFile(target, kCommitFailed);
            }
            ops.sleepMillis(kLockRetryMillis);
        }
    }
    ~FolderLock() { release(); }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    void release() noexcept {
        if (fd >= 0)
            ops.close(fd);  // closing the last descriptor drops the lock
        fd = -1;
    }

    FileOperations& ops;
    int fd = -1;
};

// Creates `folder` and its missing parents with mode 0700; true when it is a folder afterwards.
bool makeFolders(FileOperations& ops, const fs::path& folder) {
    if (folder.empty())
        return true;
    struct stat status {};
    if (ops.stat(folder.c_str(), status) == 0)
        return S_ISDIR(status.st_mode);
    if (errno != ENOENT)
        return false;
    const fs::path parent = folder.parent_path();
    if (parent != folder && !makeFolders(ops, parent))
        return false;
    if (ops.mkdir(folder.c_str(), 0700) == 0)
        return true;
    return errno == EEXIST && ops.stat(folder.c_str(), status) == 0 && S_ISDIR(status.st_mode);
}

// Writes everything, going on after short writes and interrupted calls.
bool writeAll(FileOperations& ops, int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ops.write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

bool syncFile(FileOperations& ops, int fd) {
    for (;;) {
        if (ops.fsync(fd) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Moves the finished temporary file to the target. Without replace an existing target makes it
// fail; where the file system cannot rename without replacing, a hard link (which never replaces)
// and the removal of the temporary name do the same.
bool commit(FileOperations& ops, TemporaryFile& temporary, const std::string& temporaryPath, const fs::path& target,
            bool replace) {
    if (replace) {
        if (ops.rename(temporaryPath.c_str(), target.c_str()) != 0)
            return false;
        temporary.release();
        return true;
    }
    if (ops.renameNoReplace(temporaryPath.c_str(), target.c_str()) == 0) {
        temporary.release();
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return false;
    return ops.link(temporaryPath.c_str(), target.c_str()) == 0;  // the temporary name goes with `temporary`
}

// Makes the rename durable. A file system that cannot flush a folder still has the new file in
// place, so a failure here is not a failed save.
void syncFolder(FileOperations& ops, const fs::path& folder) {
    const int fd = ops.open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd < 0)
        return;
    syncFile(ops, fd);
    ops.close(fd);
}

std::atomic<std::uint64_t> temporaryCounter{0};

}  // namespace

std::string presetFileMessage(const fs::path& file, std::string_view message) {
    std::string text = file.filename().string();
    text.append(": ").append(message);
    return text;
}

fs::path userPresetFolder() {
    fs::path base;
    if (const char* local = std::getenv("LOCALAPPDATA"); isAbsoluteSetting(local))
        base = local;
    else if (const char* data = std::getenv("XDG_DATA_HOME"); isAbsoluteSetting(data))
        base = data;
    else if (const char* home = std::getenv("HOME"); isAbsoluteSetting(home))
        base = fs::path(home) / ".local" / "share";
    else
        refuse("LOCALAPPDATA unavailable; user preset storage disabled.");
    return base / "Morvaskelde" / "Tessivane" / "UserPresets";
}

bool presetEntryLess(const UserPresetEntry& a, const UserPresetEntry& b) noexcept {
    const std::string_view x = a.name;
    const std::string_view y = b.name;
    const auto lower = [](char c) {
        const auto byte = static_cast<std::uint8_t>(c);
        return (byte >= 'A' && byte <= 'Z') ? static_cast<std::uint8_t>(byte - 'A' + 'a') : byte;
    };
    const std::size_t common = std::min(x.size(), y.size());
    for (std::size_t i = 0; i < common; ++i) {
        if (lower(x[i]) != lower(y[i]))
            return lower(x[i]) < lower(y[i]);
    }
    if (x.size() != y.size())
        return x.size() < y.size();
    for (std::size_t i = 0; i < common; ++i) {
        if (x[i] != y[i])
            return static_cast<std::uint8_t>(x[i]) < static_cast<std::uint8_t>(y[i]);
    }
    return false;
}

std::vector<UserPresetEntry> scanPresetFolder(const fs::path& folder) {
    FileOperations& ops = fileOperations();
    struct stat status {};
    if (ops.stat(folder.c_str(), status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG)
            return {};
        refuse("Cannot access preset directory.");
    }
    DIR* directory = ops.opendir(folder.c_str());
    if (directory == nullptr)
        refuse("Cannot scan preset directory.");
    DirectoryListing listing(ops, directory);

    std::vector<UserPresetEntry> entries;
    std::size_t seen = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ops.readdir(directory);
        if (entry == nullptr) {
            if (errno != 0)
                refuse("Preset directory scan failed.");
            break;
        }
        const std::string_view fileName = entry->d_name;
        if (fileName == "." || fileName == "..")
            continue;
        if (++seen > kMaxFolderEntries)
            refuse("Preset directory contains too many entries.");

        // The extension starts at the last "."; a name starting with its only "." has none.
        const std::size_t dot = fileName.rfind('.');
        if (dot == std::string_view::npos || dot == 0 || fileName.substr(dot) != kPresetExtension)
            continue;
        // A stem that is not UTF-8 could never be shown or named in the editor.
        const std::string_view stem = fileName.substr(0, dot);
        if (!isWellFormedUtf8(stem))
            continue;
        fs::path path = folder / fileName;
        struct stat fileStatus {};
        if (ops.lstat(path.c_str(), fileStatus) != 0 || !S_ISREG(fileStatus.st_mode))
            continue;
        entries.push_back({std::move(path), std::string(stem)});
        if (entries.size() > kMaxPresetsPerFolder)
            refuse("Maximum 512 user presets per library.");
    }
    std::sort(entries.begin(), entries.end(), presetEntryLess);
    return entries;
}

std::string readPresetFile(const fs::path& path) {
    FileOperations& ops = fileOperations();
    constexpr auto kNotRegular = "Preset must be a readable regular file.";
    constexpr auto kTooLarge = "Cannot read preset or file is too large.";
    const auto tooLarge = [](const struct stat& status) {
        return status.st_size < 0 || static_cast<std::uint64_t>(status.st_size) > kMaxPresetFileBytes;
    };

    struct stat status {};
    if (ops.lstat(path.c_str(), status) != 0)
        refuseFile(path, kNotRegular);
    if (S_ISLNK(status.st_mode))
        refuseFile(path, "Symbolic-link presets are not accepted.");
    if (!S_ISREG(status.st_mode))
        refuseFile(path, kNotRegular);
    if (tooLarge(status))
        refuseFile(path, kTooLarge);

    // The file may have been swapped since: no link is followed, a FIFO does not block the open,
    // and what was opened is checked again.
    const int fd = ops.open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno == ELOOP)
            refuseFile(path, "Symbolic-link presets are not accepted.");
        refuseFile(path, "Cannot open preset.");
    }
    Descriptor descriptor(ops, fd);
    if (ops.fstat(fd, status) != 0 || !S_ISREG(status.st_mode))
        refuseFile(path, kNotRegular);
    if (tooLarge(status))
        refuseFile(path, kTooLarge);

    // One byte more than the size: a file that grew while being read shows it.
    const auto size = static_cast<std::size_t>(status.st_size);
    std::string bytes(size + 1, '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ops.read(fd, bytes.data() + done, bytes.size() - done);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            refuseFile(path, "Incomplete preset read.");
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    if (done < size)
        refuseFile(path, "Incomplete preset read.");
    if (done > size)
        refuseFile(path, "Preset changed during read; retry.");
    bytes.resize(size);
    return bytes;
}

fs::path writePresetToFolder(const fs::path& folder, const Snapshot& snapshot, bool replace,
                             std::string_view lastFileText) {
    if (!isValidPresetName(snapshot.name))
        refuse("Use a name of 1-96 UTF-8 bytes, without path/control characters.");
    FileOperations& ops = fileOperations();
    const fs::path path = folder / (snapshot.name + std::string(kPresetExtension));

    const FolderLock lock(ops, folder, path);
    struct stat status {};
    bool exists = true;
    if (ops.stat(path.c_str(), status) != 0) {
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR)
            refuseFile(path, std::system_category().message(error));
        exists = false;
    }
    if (!replace && exists)
        refuseFile(path, "Name already exists. Choose a different name.");
    // A 513th preset would make every later scan of the folder fail.
    if (!replace) {
        std::size_t presets = 0;
        try {
            presets = scanPresetFolder(folder).size();
        } catch (const std::runtime_error& error) {
            refuseFile(path, error.what());
        }
        if (presets >= kMaxPresetsPerFolder)
            refuseFile(path, "Maximum 512 user presets per library.");
    }
    if (replace && (!exists || lastFileText.empty() || readPresetFile(path) != lastFileText))
        refuseFile(path, "Preset changed outside this editor. Use Save As to preserve both versions.");

    std::string text;
    try {
        text = serializeUserPreset(snapshot);
    } catch (const std::runtime_error& error) {
        refuseFile(path, error.what());
    }
    writeFileAtomically(path, text, replace);
    return path;
}

void writeFileAtomically(const fs::path& target, std::string_view bytes, bool replace) {
    FileOperations& ops = fileOperations();
    const fs::path folder = target.parent_path();
    if (!makeFolders(ops, folder))
        refuseFile(target, "Preset directory is not writable.");

    struct stat old {};
    bool keepMode = false;
    if (ops.lstat(target.c_str(), old) == 0) {
        if (S_ISLNK(old.st_mode))
            refuseFile(target, "Refusing to replace a symbolic link.");
        // Only a regular file is ever replaced. One marked read-only (no write permission at
        // all, or none for this user) is left alone too, although the folder would allow
        // renaming over it.
        if (!replace || !S_ISREG(old.st_mode) || (old.st_mode & 0222) == 0 || ops.access(target.c_str(), W_OK) != 0)
            refuseFile(target, kCommitFailed);
        keepMode = true;
    }

    std::string temporaryPath = target.native();
    temporaryPath.append(".tmp-")
        .append(std::to_string(ops.processId()))
        .append("-")
        .append(std::to_string(ops.steadyNanos()))
        .append("-")
        .append(std::to_string(temporaryCounter.fetch_add(1, std::memory_order_relaxed)));

    const int fd = ops.open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        refuseFile(target, "Cannot create temporary preset file.");
    TemporaryFile temporary(ops, temporaryPath);

    bool written =
        (!keepMode || ops.fchmod(fd, old.st_mode & 07777) == 0) && writeAll(ops, fd, bytes) && syncFile(ops, fd);
    // A failed close can be the first report of a failed write.
    if (ops.close(fd) != 0)
        written = false;
    if (!written)
        refuseFile(target, "Preset write failed; previous file preserved.");

    if (!commit(ops, temporary, temporaryPath, target, replace))
        refuseFile(target, kCommitFailed);
    syncFolder(ops, folder);
}

}  // namespace morvaskelde::vudozizudiru::gui::presets
