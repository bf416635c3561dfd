/*
 * Gives the default FileOperations, each member forwarding to the system call or clock of the same
 * purpose, and keeps an atomic pointer to a replacement a test may install. fileOperations returns
 * the installed object when one is set, else a function-local static system instance;
 * setFileOperations swaps the pointer and returns the previous one. The installed object is not
 * owned, so it must outlive every call made through it.
 */
#include "editor/presets/FileOperations.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

namespace morvaskelde::vudozizudiru::gui::presets {

int FileOperations::open(const char* path, int flags, mode_t mode) {
    return ::open(path, flags, mode);
}
ssize_t FileOperations::read(int fd, void* buffer, std::size_t size) {
    return ::read(fd, buffer, size);
}
ssize_t FileOperations::write(int fd, const void* data, std::size_t size) {
    return ::write(fd, data, size);
}
int FileOperations::close(int fd) {
    return ::close(fd);
}
int FileOperations::fsync(int fd) {
    return ::fsync(fd);
}
int FileOperations::fchmod(int fd, mode_t mode) {
    return ::fchmod(fd, mode);
}
int FileOperations::fstat(int fd, struct stat& status) {
    return ::fstat(fd, &status);
}
int FileOperations::stat(const char* path, struct stat& status) {
    return ::stat(path, &status);
}
int FileOperations::lstat(const char* path, struct stat& status) {
    return ::lstat(path, &status);
}
int FileOperations::access(const char* path, int mode) {
    return ::access(path, mode);
}
int FileOperations::mkdir(const char* path, mode_t mode) {
    return ::mkdir(path, mode);
}
int FileOperations::rename(const char* from, const char* to) {
    return ::rename(from, to);
}
int FileOperations::renameNoReplace(const char* from, const char* to) {
    // With AT_FDCWD both paths resolve against the working directory, as rename does.
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int FileOperations::link(const char* from, const char* to) {
    return ::link(from, to);
}
int FileOperations::unlink(const char* path) {
    return ::unlink(path);
}
int FileOperations::flock(int fd, int operation) {
    return ::flock(fd, operation);
}
DIR* FileOperations::opendir(const char* path) {
    return ::opendir(path);
}
dirent* FileOperations::readdir(DIR* directory) {
    return ::readdir(directory);
}
int FileOperations::closedir(DIR* directory) {
    return ::closedir(directory);
}

std::uint64_t FileOperations::processId() {
    return static_cast<std::uint64_t>(::getpid());
}

// Counts from the steady clock's epoch, so only differences between readings within a run mean
// anything.
std::int64_t FileOperations::steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void FileOperations::sleepMillis(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {

FileOperations& systemOperations() {
    // A function-local static is built once, on first use, even when first calls race.
    static FileOperations operations;
    return operations;
}

std::atomic<FileOperations*> installed{nullptr};

}  // namespace

FileOperations& fileOperations() noexcept {
    // Acquire pairs with the exchange below, so an installed object is fully built before it is
    // used here.
    FileOperations* operations = installed.load(std::memory_order_acquire);
    return operations != nullptr ? *operations : systemOperations();
}

FileOperations* setFileOperations(FileOperations* operations) noexcept {
    // Installing null makes fileOperations fall back to the system object.
    return installed.exchange(operations, std::memory_order_acq_rel);
}

}  // namespace morvaskelde::vudozizudiru::gui::presets
