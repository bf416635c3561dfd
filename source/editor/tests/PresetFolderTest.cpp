// Where the preset folder is, what a scan lists, and how a preset file is read.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "PresetTestSupport.h"
#include "editor/presets/PresetFolder.h"

namespace morvaskelde::vudozizudiru::gui::presets {
namespace {

using namespace test_support::preset_files;

// Returns the message of the std::runtime_error the operation throws, or "(no error)" if it
// returns normally. Other exception types pass through. An expected failure that never happens
// then shows up as a mismatched string instead of an uncaught throw.
template <typename Operation>
std::string errorOf(Operation&& operation) {
    try {
        operation();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no error)";
}

// Keeps scanPresetFolder's order and checks that each entry's path is the folder joined with the
// name plus ".tsuser", so tests can then compare names alone.
std::vector<std::string> listedNames(const fs::path& folder) {
    std::vector<std::string> names;
    for (const UserPresetEntry& entry : scanPresetFolder(folder)) {
        EXPECT_EQ(entry.path, folder / (entry.name + ".tsuser"));
        names.push_back(entry.name);
    }
    return names;
}

// Each row checks which setting wins: LOCALAPPDATA is used only when it is an absolute path, then
// XDG_DATA_HOME, then HOME with ".local/share"; an empty or relative value counts as unset. For
// example, in row two "Local" is relative, so "/xdg" wins and the fixed suffix is appended. When
// no setting is usable, the call throws the refusal message.
TEST(UserPresetFolder, FirstAbsoluteSettingWins) {
    using Value = std::optional<std::string>;
    const std::string disabled = "LOCALAPPDATA unavailable; user preset storage disabled.";
    struct Case {
        Value localAppData, xdgDataHome, home;
        std::string expected;  // a path, or the refusal
    };
    const Case cases[] = {
        {"/data/local", "/xdg", "/home/u", "/data/local/Morvaskelde/Tessivane/UserPresets"},
        {"Local", "/xdg", "/home/u", "/xdg/Morvaskelde/Tessivane/UserPresets"},
        {"", std::nullopt, "/home/u", "/home/u/.local/share/Morvaskelde/Tessivane/UserPresets"},
        {std::nullopt, "relative/xdg", "/home/u", "/home/u/.local/share/Morvaskelde/Tessivane/UserPresets"},
        {std::nullopt, "", "/home/u", "/home/u/.local/share/Morvaskelde/Tessivane/UserPresets"},
        {"Local", "", std::nullopt, disabled},
        {std::nullopt, std::nullopt, "", disabled},
        {std::nullopt, std::nullopt, "home", disabled},
    };
    for (const Case& c : cases) {
        // A fresh Environment for each case restores the three variables at the end of the
        // iteration, so one case's settings do not carry into the next case or into later tests.
        Environment environment;
        environment.set("LOCALAPPDATA", c.localAppData);
        environment.set("XDG_DATA_HOME", c.xdgDataHome);
        environment.set("HOME", c.home);
        std::string result;
        // userPresetFolder reports a refusal by throwing, so catching it here lets paths and
        // refusals be compared as one string.
        try {
            result = userPresetFolder().string();
        } catch (const std::runtime_error& error) {
            result = error.what();
        }
        // Values that are unset are printed as "(unset)" so a failure names its case.
        EXPECT_EQ(result, c.expected) << c.localAppData.value_or("(unset)") << ", " << c.xdgDataHome.value_or("(unset)")
                                      << ", " << c.home.value_or("(unset)");
    }
}

// A missing folder, a missing nested folder and a path that runs through a regular file all list
// as empty rather than throwing.
TEST(ScanPresetFolder, MissingFolderListsAsEmpty) {
    ScratchFolder scratch;
    EXPECT_TRUE(scanPresetFolder(scratch / "missing").empty());
    EXPECT_TRUE(scanPresetFolder(scratch / "missing/below").empty());
    writeFile(scratch / "file", "x");
    EXPECT_TRUE(scanPresetFolder(scratch / "file/below").empty());
    // Scanning must not create the folder it was asked about.
    EXPECT_FALSE(fs::exists(scratch / "missing"));
}

TEST(ScanPresetFolder, ListsOnlyRegularPresetFilesInOrder) {
    ScratchFolder scratch;
    // These cover names that differ only in case, "." and a reserved device name as stems, and a
    // four-byte UTF-8 stem; all of them use the exact lower-case extension.
    for (const char* name : {"Beta", "alpha", "Alpha", "beta", ".", "Vox \xF0\x9F\x8E\xA4", "CON"})
        writeFile(scratch / (std::string(name) + ".tsuser"), "x");
    // The extension match is case-sensitive, so neither this file nor the next one is listed.
    writeFile(scratch / "Upper.TSUSER", "x");
    writeFile(scratch / "Mixed.TsUser", "x");
    // The stem is empty, so the file is not listed.
    writeFile(scratch / ".tsuser", "x");  // a hidden file without extension
    writeFile(scratch / "Notes.txt", "x");
    writeFile(scratch / "Lead.tsuser.tmp-123-456789-0", "x");  // left over by a crashed save
    writeFile(scratch / "Lead.tsuser.bak", "x");
    // A stem that is not well-formed UTF-8 is left out, not reported.
    writeFile(scratch / "Bad \xC0\x80.tsuser", "x");  // a stem that is not UTF-8
    // A folder, a link to a listed regular file, a dangling link and a FIFO are all left out, even
    // though each one ends in ".tsuser".
    fs::create_directory(scratch / "Folder.tsuser");
    fs::create_symlink(scratch / "alpha.tsuser", scratch / "Link.tsuser");
    fs::create_symlink(scratch / "nowhere.tsuser", scratch / "Dangling.tsuser");
    ASSERT_EQ(::mkfifo((scratch / "Pipe.tsuser").c_str(), 0600), 0);
    // "CON" and ".": listed as files; loading them reports what is wrong.
    EXPECT_EQ(listedNames(scratch.path()),
              (std::vector<std::string>{".", "Alpha", "alpha", "Beta", "beta", "CON", "Vox \xF0\x9F\x8E\xA4"}));
}

// 512 presets are accepted; the 513th makes the scan throw rather than return a truncated list.
TEST(ScanPresetFolder, HoldsAtMost512Presets) {
    ScratchFolder scratch;
    for (int i = 0; i < 512; ++i)
        writeFile(scratch / ("Preset " + std::to_string(i) + ".tsuser"), "");
    EXPECT_EQ(scanPresetFolder(scratch.path()).size(), 512u);
    writeFile(scratch / "One more.tsuser", "");
    EXPECT_EQ(errorOf([&] { scanPresetFolder(scratch.path()); }), "Maximum 512 user presets per library.");
}

// The preset, the subfolder and 8190 other files make 8192 entries, all of which count even though
// only one is a preset. The next file makes the scan fail.
TEST(ScanPresetFolder, ExaminesAtMost8192Entries) {
    ScratchFolder scratch;
    writeFile(scratch / "Lead.tsuser", "");
    fs::create_directory(scratch / "Folder");
    for (int i = 0; i < 8190; ++i)
        writeFile(scratch / ("other" + std::to_string(i)), "");
    EXPECT_EQ(scanPresetFolder(scratch.path()).size(), 1u);
    writeFile(scratch / "one more", "");
    EXPECT_EQ(errorOf([&] { scanPresetFolder(scratch.path()); }), "Preset directory contains too many entries.");
}

TEST(ScanPresetFolder, ReportsFoldersItCannotRead) {
    ScratchFolder scratch;
    writeFile(scratch / "file", "x");
    // A regular file given as the folder gets the scan message, not the access message.
    EXPECT_EQ(errorOf([&] { scanPresetFolder(scratch / "file"); }), "Cannot scan preset directory.");

    // A failing stat gives the access message, which is distinct from the message for a failing
    // opendir that follows.
    struct StatDenied : FaultyOperations {
        int stat(const char*, struct stat&) override { return fail(EACCES); }
    } statDenied;
    {
        // The previous operations come back at the end of the block, so each fault affects only
        // the one scan inside it.
        InstalledOperations installed(statDenied);
        EXPECT_EQ(errorOf([&] { scanPresetFolder(scratch.path()); }), "Cannot access preset directory.");
    }
    struct ListingDenied : FaultyOperations {
        DIR* opendir(const char*) override {
            errno = EACCES;
            return nullptr;
        }
    } listingDenied;
    {
        InstalledOperations installed(listingDenied);
        EXPECT_EQ(errorOf([&] { scanPresetFolder(scratch.path()); }), "Cannot scan preset directory.");
    }
    // The first two readdir calls pass through and the third fails with EIO, so a listing that
    // breaks midway gets its own message.
    struct ListingBreaks : FaultyOperations {
        int entries = 0;
        dirent* readdir(DIR* directory) override {
            if (++entries > 2) {
                errno = EIO;
                return nullptr;
            }
            return FileOperations::readdir(directory);
        }
    } listingBreaks;
    {
        InstalledOperations installed(listingBreaks);
        EXPECT_EQ(errorOf([&] { scanPresetFolder(scratch.path()); }), "Preset directory scan failed.");
    }
}

TEST(ScanPresetFolder, UnreadableFolderWithoutPrivileges) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every folder; the file-operations tests cover this";
    ScratchFolder scratch;
    fs::create_directory(scratch / "closed");
    // Write and search without read: the folder can be looked up but not listed.
    fs::permissions(scratch / "closed", fs::perms::owner_write | fs::perms::owner_exec);
    EXPECT_EQ(errorOf([&] { scanPresetFolder(scratch / "closed"); }), "Cannot scan preset directory.");
    // Without search permission on the parent, looking up "closed" itself fails, which gives the
    // access message.
    fs::permissions(scratch.path(), fs::perms::owner_write);
    EXPECT_EQ(errorOf([&] { scanPresetFolder(scratch / "closed"); }), "Cannot access preset directory.");
    // Permissions are restored here because the ScratchFolder destructor only re-adds owner
    // permissions on the top folder, not on "closed".
    fs::permissions(scratch.path(), fs::perms::owner_all);
    fs::permissions(scratch / "closed", fs::perms::owner_all);
}

TEST(ReadPresetFile, ReadsUpToOneMebibyte) {
    ScratchFolder scratch;
    const std::string text = "TESSIVANE_USER_PRESET 1\nNAME \"Big\"\nCOUNT 1\n1 0.5\nEND\n";
    // Trailing newlines pad the file to exactly kMaxPresetFileBytes, and the parse on the next
    // line still finds the name.
    std::string bytes = text + std::string(kMaxPresetFileBytes - text.size(), '\n');
    writeFile(scratch / "Big.tsuser", bytes);
    EXPECT_EQ(readPresetFile(scratch / "Big.tsuser"), bytes);
    EXPECT_EQ(parseUserPreset(readPresetFile(scratch / "Big.tsuser")).name, "Big");
    // One byte over the limit is refused with the same message that is used for a read failure.
    bytes.push_back('\n');
    writeFile(scratch / "Big.tsuser", bytes);
    EXPECT_EQ(errorOf([&] { readPresetFile(scratch / "Big.tsuser"); }),
              "Big.tsuser: Cannot read preset or file is too large.");
    // An empty file reads as an empty string, not as an error.
    writeFile(scratch / "Empty.tsuser", "");
    EXPECT_EQ(readPresetFile(scratch / "Empty.tsuser"), "");
}

// A link to a readable file gets its own message; a folder, a FIFO and a missing file share the
// regular-file message.
TEST(ReadPresetFile, RefusesAnythingButARegularFile) {
    ScratchFolder scratch;
    writeFile(scratch / "Lead.tsuser", "text");
    fs::create_symlink(scratch / "Lead.tsuser", scratch / "Link.tsuser");
    fs::create_directory(scratch / "Folder.tsuser");
    ASSERT_EQ(::mkfifo((scratch / "Pipe.tsuser").c_str(), 0600), 0);
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"Link.tsuser", "Link.tsuser: Symbolic-link presets are not accepted."},
        {"Folder.tsuser", "Folder.tsuser: Preset must be a readable regular file."},
        {"Pipe.tsuser", "Pipe.tsuser: Preset must be a readable regular file."},
        {"Gone.tsuser", "Gone.tsuser: Preset must be a readable regular file."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { readPresetFile(scratch / c.file); }), c.message);
    // The refusals leave the file behind the link untouched.
    EXPECT_EQ(fileBytes(scratch / "Lead.tsuser"), "text");
}

// The file may change between the checks and the read; what was opened decides.
TEST(ReadPresetFile, RefusesWhatChangesWhileItIsRead) {
    ScratchFolder scratch;
    writeFile(scratch / "Lead.tsuser", "0123456789");
    writeFile(scratch / "Target.tsuser", "0123456789");
    fs::create_symlink(scratch / "Target.tsuser", scratch / "Swapped.tsuser");
    ASSERT_EQ(::mkfifo((scratch / "Pipe.tsuser").c_str(), 0600), 0);

    // LooksRegular makes every lstat report a regular file, so the checks before opening pass and
    // only what is actually opened decides the outcome.
    struct LooksRegular : FaultyOperations {
        // Reports every path as the regular file it was when first looked at.
        int lstat(const char* path, struct stat& status) override {
            const int result = FileOperations::lstat(path, status);
            // The permission bits are kept; only the file-type bits are replaced.
            status.st_mode = (status.st_mode & ~S_IFMT) | S_IFREG;
            return result;
        }
    };
    struct Case {
        const char* what;
        const char* file;
        off_t sizeChange;
        int readError;
        const char* message;
    };
    // sizeChange is added to the size fstat reports. At -1, the file yields one byte more than
    // expected, which reads as "changed"; at +1, it yields one byte fewer, which reads as
    // "incomplete", the same as EIO. The link and the FIFO are still refused after lstat claimed
    // they were regular files.
    const Case cases[] = {
        {"grew while read", "Lead.tsuser", -1, 0, "Lead.tsuser: Preset changed during read; retry."},
        {"shrank while read", "Lead.tsuser", 1, 0, "Lead.tsuser: Incomplete preset read."},
        {"read error", "Lead.tsuser", 0, EIO, "Lead.tsuser: Incomplete preset read."},
        {"became a link", "Swapped.tsuser", 0, 0, "Swapped.tsuser: Symbolic-link presets are not accepted."},
        {"became a FIFO", "Pipe.tsuser", 0, 0, "Pipe.tsuser: Preset must be a readable regular file."},
    };
    for (const Case& c : cases) {
        // A fresh operations object is made and installed for each case, so error settings do not
        // carry over between cases.
        LooksRegular operations;
        operations.reportedSizeChange = c.sizeChange;
        operations.readError = c.readError;
        InstalledOperations installed(operations);
        EXPECT_EQ(errorOf([&] { readPresetFile(scratch / c.file); }), c.message) << c.what;
    }

    struct OpenDenied : FaultyOperations {
        int open(const char*, int, mode_t) override { return fail(EACCES); }
    } openDenied;
    {
        InstalledOperations installed(openDenied);
        EXPECT_EQ(errorOf([&] { readPresetFile(scratch / "Lead.tsuser"); }), "Lead.tsuser: Cannot open preset.");
    }
    // Three reads that fail with EINTR are retried, and the full content is still returned.
    FaultyOperations interrupted;
    interrupted.interruptedReads = 3;
    {
        InstalledOperations installed(interrupted);
        EXPECT_EQ(readPresetFile(scratch / "Lead.tsuser"), "0123456789");
    }
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru::gui::presets
