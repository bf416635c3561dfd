#pragma once

// Helpers of the preset tests: a scratch folder, file helpers, and a set of file operations that
// make chosen system calls fail.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "editor/presets/FileOperations.h"
#include "editor/presets/UserPresetFormat.h"

namespace morvaskelde::vudozizudiru::test_support::preset_files {

namespace fs = std::filesystem;
using gui::presets::FileOperations;
using gui::presets::setFileOperations;
using gui::presets::Snapshot;

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern = (fs::temp_directory_path() / "tessivane-presets-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        folderPath = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        fs::permissions(folderPath, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(folderPath, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const fs::path& path() const { return folderPath; }
    fs::path operator/(const std::string& name) const { return folderPath / name; }

private:
    fs::path folderPath;
};

inline void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

inline std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names of everything in a folder, sorted.
inline std::vector<std::string> folderNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A small valid snapshot whose values depend on `seed`.
inline Snapshot sampleSnapshot(const std::string& name, double seed = 0.25) {
    return Snapshot(name, {{1, seed}, {2, 0.5}, {9, 1.0}});
}

// Sets environment variables for the lifetime of the object (nullopt unsets).
class Environment {
public:
    void set(const char* name, std::optional<std::string> value) {
        const char* old = std::getenv(name);
        saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        apply(name, value);
    }
    ~Environment() {
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
            apply(it->first, it->second);
    }

private:
    static void apply(const char* name, const std::optional<std::string>& value) {
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    std::vector<std::pair<const char*, std::optional<std::string>>> saved;
};

// Installs file operations for the lifetime of the object.
class InstalledOperations {
public:
    explicit InstalledOperations(FileOperations& operations) : previous(setFileOperations(&operations)) {}
    ~InstalledOperations() { setFileOperations(previous); }
    InstalledOperations(const InstalledOperations&) = delete;
    InstalledOperations& operator=(const InstalledOperations&) = delete;

private:
    FileOperations* previous;
};

// The system's file operations, with failures switched on by setting the error fields (an errno
// value; 0 passes the call through).
class FaultyOperations : public FileOperations {
public:
    int createError = 0;         // opening a new file exclusively (the temporary file)
    int writeError = 0;          // every write
    int interruptedWrites = 0;   // this many writes fail with EINTR before any succeeds
    std::size_t writeChunk = 0;  // when not 0, a write takes at most this many bytes
    int chmodError = 0;
    int fileSyncError = 0;    // fsync of a file
    int folderSyncError = 0;  // fsync of a folder
    int closeError = 0;       // close of the temporary file (after really closing it)
    int renameError = 0;      // rename and renameNoReplace
    int noReplaceError = 0;   // renameNoReplace only (EINVAL: the file system cannot)
    int mkdirError = 0;
    int lockError = 0;  // flock
    int readError = 0;  // read
    int interruptedReads = 0;
    off_t reportedSizeChange = 0;             // added to the size fstat reports
    std::vector<std::string> temporaryPaths;  // every temporary file this made
    std::atomic<int> sleeps{0};

    int open(const char* path, int flags, mode_t mode) override {
        const bool exclusive = (flags & O_CREAT) && (flags & O_EXCL);
        if (exclusive && createError != 0)
            return fail(createError);
        const int fd = FileOperations::open(path, flags, mode);
        if (fd >= 0 && exclusive) {
            temporaryPaths.emplace_back(path);
            temporaryFds.insert(fd);
        }
        if (fd >= 0 && (flags & O_DIRECTORY))
            folderFds.insert(fd);
        return fd;
    }
    ssize_t write(int fd, const void* data, std::size_t size) override {
        if (writeError != 0)
            return fail(writeError);
        if (interruptedWrites > 0) {
            --interruptedWrites;
            return fail(EINTR);
        }
        if (writeChunk != 0)
            size = std::min(size, writeChunk);
        return FileOperations::write(fd, data, size);
    }
    ssize_t read(int fd, void* buffer, std::size_t size) override {
        if (readError != 0)
            return fail(readError);
        if (interruptedReads > 0) {
            --interruptedReads;
            return fail(EINTR);
        }
        return FileOperations::read(fd, buffer, size);
    }
    int fstat(int fd, struct stat& status) override {
        const int result = FileOperations::fstat(fd, status);
        status.st_size += reportedSizeChange;
        return result;
    }
    int fchmod(int fd, mode_t mode) override {
        return chmodError != 0 ? fail(chmodError) : FileOperations::fchmod(fd, mode);
    }
    int fsync(int fd) override {
        const int error = folderFds.count(fd) ? folderSyncError : fileSyncError;
        return error != 0 ? fail(error) : FileOperations::fsync(fd);
    }
    int close(int fd) override {
        const bool temporary = temporaryFds.erase(fd) > 0;
        folderFds.erase(fd);
        const int result = FileOperations::close(fd);
        return (temporary && closeError != 0) ? fail(closeError) : result;
    }
    int rename(const char* from, const char* to) override {
        return renameError != 0 ? fail(renameError) : FileOperations::rename(from, to);
    }
    int renameNoReplace(const char* from, const char* to) override {
        if (renameError != 0)
            return fail(renameError);
        return noReplaceError != 0 ? fail(noReplaceError) : FileOperations::renameNoReplace(from, to);
    }
    int mkdir(const char* path, mode_t mode) override {
        return mkdirError != 0 ? fail(mkdirError) : FileOperations::mkdir(path, mode);
    }
    int flock(int fd, int operation) override {
        return lockError != 0 ? fail(lockError) : FileOperations::flock(fd, operation);
    }
    void sleepMillis(int) override { ++sleeps; }

protected:
    static int fail(int error) {
        errno = error;
        return -1;
    }

private:
    std::set<int> temporaryFds;
    std::set<int> folderFds;
};

}  // namespace morvaskelde::vudozizudiru::test_support::preset_files
