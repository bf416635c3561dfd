#pragma once

// The system calls behind the preset files, gathered in one replaceable object so that tests can
// make single calls fail (a full disk, an interrupted or short write, a failed rename or fsync, a
// folder that may not be read) and check what the file operations leave behind. Every member
// behaves like the system call of the same name: on failure it returns -1 (or null) and sets
// errno. The default implementation calls the system.

#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

namespace morvaskelde::vudozizudiru::gui::presets {

class FileOperations {
public:
    virtual ~FileOperations() = default;

    virtual int open(const char* path, int flags, mode_t mode);
    virtual ssize_t read(int fd, void* buffer, std::size_t size);
    virtual ssize_t write(int fd, const void* data, std::size_t size);
    virtual int close(int fd);
    virtual int fsync(int fd);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fstat(int fd, struct stat& status);
    virtual int stat(const char* path, struct stat& status);
    virtual int lstat(const char* path, struct stat& status);
    virtual int access(const char* path, int mode);
    virtual int mkdir(const char* path, mode_t mode);
    // Replaces an existing target.
    virtual int rename(const char* from, const char* to);
    // Fails with EEXIST when the target exists (renameat2 with RENAME_NOREPLACE); EINVAL or
    // ENOSYS where the file system or the kernel cannot do it.
    virtual int renameNoReplace(const char* from, const char* to);
    virtual int link(const char* from, const char* to);
    virtual int unlink(const char* path);
    virtual int flock(int fd, int operation);
    virtual DIR* opendir(const char* path);
    virtual dirent* readdir(DIR* directory);
    virtual int closedir(DIR* directory);

    virtual std::uint64_t processId();
    // The steady clock in nanoseconds (stamps temporary file names).
    virtual std::int64_t steadyNanos();
    // Waits between attempts to take the folder's lock.
    virtual void sleepMillis(int milliseconds);
};

// The operations in use: the system's unless a test installed its own.
FileOperations& fileOperations() noexcept;
// Installs `operations` (not owned; null restores the system's) and returns the previous ones.
FileOperations* setFileOperations(FileOperations* operations) noexcept;

}  // namespace morvaskelde::vudozizudiru::gui::presets
