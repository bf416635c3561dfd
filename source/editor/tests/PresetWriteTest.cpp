// Writing presets: Save and Save As, the atomic write through a temporary file, and what is left
// behind when a system call fails.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "PresetTestSupport.h"
#include "editor/presets/PresetFolder.h"

namespace morvaskelde::vudozizudiru::gui::presets {
namespace {

using namespace test_support::preset_files;

// The expected listings include this lock file after writePresetToFolder has run in a folder that
// already existed. Tests that call writeFileAtomically directly never list it.
const std::string kLock(kPresetLockFileName);
// Save expects this text whenever the file on disk no longer matches the last text the editor
// read. That covers other bytes, a deleted file, or an empty last text.
const std::string kChangedOutside =
    "Lead.tsuser: Preset changed outside this editor. Use Save As to preserve both versions.";
// Expected when the final step that puts the new file in place cannot happen. That covers a
// read-only target, a failed rename, a file that appeared first, or a lock held too long.
const std::string kCommitFailed = "Lead.tsuser: Preset could not be committed; file exists or access denied.";

// Runs the operation and returns the text of the std::runtime_error it throws, or "(no error)"
// when it returns normally. Any other exception type passes through and fails the test.
template <typename Operation>
std::string errorOf(Operation&& operation) {
    try {
        operation();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no error)";
}

// Uses lstat, so a symbolic link is examined itself rather than its target. Masking with 07777
// keeps the permission, setuid, setgid and sticky bits and drops the file-type bits. A failed
// lstat records a test failure and returns the bits of the zeroed struct, which is 0.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

// umask can only be read by setting it, so this sets 0, restores the old mask at once and returns
// it.
mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A folder that holds "Lead.tsuser" as saved by this editor.
class SavedPreset : public ::testing::Test {
protected:
    // Saves "Lead" with Save As into a folder that does not exist yet, so the fixture also creates
    // the folder. savedText keeps the bytes a later Save passes as the last text read, so that
    // Save sees the file as unchanged.
    void SetUp() override {
        writePresetToFolder(folder(), sampleSnapshot("Lead", 0.25), false, "");
        savedText = fileBytes(leadPath());
    }
    fs::path folder() const { return scratch.path() / "UserPresets"; }
    fs::path leadPath() const { return folder() / "Lead.tsuser"; }
    // Calls Save (true) rather than Save As, with lastText as the text the editor last read. It
    // returns the error text, or "(no error)".
    std::string saveLead(double seed, const std::string& lastText) {
        return errorOf([&] { writePresetToFolder(folder(), sampleSnapshot("Lead", seed), true, lastText); });
    }

    ScratchFolder scratch;
    // This is the file exactly as SetUp wrote it. Tests pass it as lastText to make Save accept
    // the file.
    std::string savedText;
};

TEST(WritePresetToFolder, FirstSaveAsCreatesTheFolderAndWritesTheFile) {
    ScratchFolder scratch;
    // None of the three levels exists yet, so the first save has to create every one of them.
    const fs::path folder = scratch / "Morvaskelde/Tessivane/UserPresets";
    const Snapshot snapshot = sampleSnapshot("Lead Vox");
    // The returned path is the folder joined with the preset name plus ".tsuser".
    EXPECT_EQ(writePresetToFolder(folder, snapshot, false, ""), folder / "Lead Vox.tsuser");
    // The text is a header line, the quoted name, a count of 3, then three lines of id and value,
    // then END.
    EXPECT_EQ(fileBytes(folder / "Lead Vox.tsuser"),
              "TESSIVANE_USER_PRESET 1\nNAME \"Lead Vox\"\nCOUNT 3\n1 0.25\n2 0.5\n9 1\nEND\n");
    // Each newly created directory is 0700 filtered by the umask. With a umask of 022 that gives
    // 0700 & ~022 = 0700, and the file below gets 0666 & ~022 = 0644.
    for (const char* created : {"Morvaskelde", "Morvaskelde/Tessivane", "Morvaskelde/Tessivane/UserPresets"})
        EXPECT_EQ(modeOf(scratch / created), 0700 & ~currentUmask()) << created;
    EXPECT_EQ(modeOf(folder / "Lead Vox.tsuser"), 0666 & ~currentUmask());
    // Only the preset is listed after the first save: no temporary file is left and no lock file
    // appears.
    EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"Lead Vox.tsuser"}));

    // A second save into the now existing folder leaves the lock file beside both presets.
    writePresetToFolder(folder, sampleSnapshot("Alpha"), false, "");
    EXPECT_EQ(folderNames(folder), (std::vector<std::string>{kLock, "Alpha.tsuser", "Lead Vox.tsuser"}));
    ASSERT_EQ(scanPresetFolder(folder).size(), 2u);
    // The scan returns "Alpha" before "Lead Vox".
    EXPECT_EQ(scanPresetFolder(folder)[0].name, "Alpha");
}

TEST(WritePresetToFolder, RefusesNamesTheRuleRefuses) {
    ScratchFolder scratch;
    // The rejected names cover empty, path separators, a parent reference, "CON", a trailing dot,
    // a control character and quotes. Every one gets the same message.
    for (const char* name : {"", "a/b", "../Lead", "CON", "Lead.", "Lead\nVox", "Lead \"Vox\""}) {
        EXPECT_EQ(errorOf([&] { writePresetToFolder(scratch.path(), sampleSnapshot(name), false, ""); }),
                  "Use a name of 1-96 UTF-8 bytes, without path/control characters.")
            << name;
    }
    // A refused name leaves nothing in the folder, not even the lock file.
    EXPECT_TRUE(folderNames(scratch.path()).empty());
}

TEST_F(SavedPreset, SaveAsNeverReplacesAnExistingName) {
    // Save As (false) refuses an existing name even when the passed text matches the file. The
    // file keeps its bytes.
    EXPECT_EQ(errorOf([&] { writePresetToFolder(folder(), sampleSnapshot("Lead", 0.75), false, savedText); }),
              "Lead.tsuser: Name already exists. Choose a different name.");
    EXPECT_EQ(fileBytes(leadPath()), savedText);
    // A directory that carries a preset's file name also blocks Save As.
    fs::create_directory(folder() / "Folder.tsuser");
    EXPECT_EQ(errorOf([&] { writePresetToFolder(folder(), sampleSnapshot("Folder"), false, ""); }),
              "Folder.tsuser: Name already exists. Choose a different name.");
    // File names are case-sensitive here; refusing "lead" beside "Lead" is the library's decision.
    writePresetToFolder(folder(), sampleSnapshot("lead", 0.75), false, "");
    EXPECT_EQ(fileBytes(leadPath()), savedText);
}

// A 513th preset would make every later scan of the folder fail.
TEST(WritePresetToFolder, SaveAsStopsAt512Presets) {
    ScratchFolder scratch;
    // 511 empty ".tsuser" files count toward the limit, because the scan below reports 512 once
    // one real preset is added.
    for (int i = 0; i < 511; ++i)
        writeFile(scratch / ("Preset " + std::to_string(i) + ".tsuser"), "");
    // A file without the ".tsuser" suffix is not counted: 511 + 1 = 512 still allows the save on
    // the next line.
    writeFile(scratch / "Notes.txt", "");
    writePresetToFolder(scratch.path(), sampleSnapshot("Number 512"), false, "");
    EXPECT_EQ(scanPresetFolder(scratch.path()).size(), 512u);
    // The 513th name is refused before anything is written, as the next line checks.
    EXPECT_EQ(errorOf([&] { writePresetToFolder(scratch.path(), sampleSnapshot("Number 513"), false, ""); }),
              "Number 513.tsuser: Maximum 512 user presets per library.");
    EXPECT_FALSE(fs::exists(scratch / "Number 513.tsuser"));
    // Save of an existing preset still works.
    const std::string text = fileBytes(scratch / "Number 512.tsuser");
    // Save (true) with the matching text replaces an existing preset rather than adding one, so
    // the limit does not apply.
    writePresetToFolder(scratch.path(), sampleSnapshot("Number 512", 0.75), true, text);
    EXPECT_EQ(fileBytes(scratch / "Number 512.tsuser"), serializeUserPreset(sampleSnapshot("Number 512", 0.75)));
}

TEST_F(SavedPreset, SaveReplacesTheUnchangedFileAndKeepsItsMode) {
    ::chmod(leadPath().c_str(), 0640);
    EXPECT_EQ(saveLead(0.75, savedText), "(no error)");
    EXPECT_EQ(fileBytes(leadPath()), serializeUserPreset(sampleSnapshot("Lead", 0.75)));
    EXPECT_EQ(modeOf(leadPath()), 0640u);
    // The folder holds only the lock and the preset, so the temporary file used for the write is
    // gone.
    EXPECT_EQ(folderNames(folder()), (std::vector<std::string>{kLock, "Lead.tsuser"}));
}

TEST_F(SavedPreset, SaveRefusesAFileChangedOutsideTheEditor) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> change;
        std::string lastText;
        std::string message;
    };
    // The "nothing read before" case passes an empty last text for an untouched file and is still
    // refused. The symbolic-link case has identical bytes, so its refusal cannot come from
    // comparing contents.
    const Case cases[] = {
        {"rewritten with other bytes", [&](const fs::path& p) { writeFile(p, savedText + "\n"); }, savedText,
         kChangedOutside},
        {"deleted", [](const fs::path& p) { fs::remove(p); }, savedText, kChangedOutside},
        {"nothing read before", [](const fs::path&) {}, "", kChangedOutside},
        {"replaced by a link to the same text",
         [&](const fs::path& p) {
             writeFile(p.parent_path() / "elsewhere", savedText);
             fs::remove(p);
             fs::create_symlink(p.parent_path() / "elsewhere", p);
         },
         savedText, "Lead.tsuser: Symbolic-link presets are not accepted."},
    };
    for (const Case& c : cases) {
        // Rewriting the file and removing "elsewhere" resets the state a previous case may have
        // changed.
        writeFile(leadPath(), savedText);
        fs::remove(folder() / "elsewhere");
        c.change(leadPath());
        // symlink_status counts a link as present without following it. The deleted case yields
        // false here.
        const bool existed = fs::exists(fs::symlink_status(leadPath()));
        const std::string before = existed ? fileBytes(leadPath()) : "";
        EXPECT_EQ(saveLead(0.75, c.lastText), c.message) << c.what;
        // A refused Save neither creates nor removes the directory entry. The next check confirms
        // an existing one keeps its bytes.
        EXPECT_EQ(fs::exists(fs::symlink_status(leadPath())), existed) << c.what;
        if (existed) {
            EXPECT_EQ(fileBytes(leadPath()), before) << c.what;
        }
        // Removes a link left by the link case, so the next writeFile creates a regular file
        // instead of writing through the link.
        fs::remove(leadPath());
    }
}

TEST_F(SavedPreset, ReadOnlyPresetIsNotReplaced) {
    ::chmod(leadPath().c_str(), 0444);
    EXPECT_EQ(saveLead(0.75, savedText), kCommitFailed);
    EXPECT_EQ(fileBytes(leadPath()), savedText);
    EXPECT_EQ(modeOf(leadPath()), 0444u);
    EXPECT_EQ(folderNames(folder()), (std::vector<std::string>{kLock, "Lead.tsuser"}));
}

TEST_F(SavedPreset, NeverWritesThroughASymbolicLink) {
    writeFile(scratch / "outside", "outside");
    fs::create_symlink(scratch / "outside", folder() / "Linked.tsuser");
    // writeFileAtomically with replace allowed still refuses a link whose target exists.
    EXPECT_EQ(errorOf([&] { writeFileAtomically(folder() / "Linked.tsuser", "new", true); }),
              "Linked.tsuser: Refusing to replace a symbolic link.");
    // A dangling link counts as an existing entry for Save As. Its missing target is never
    // created, as the check on "nowhere" confirms.
    fs::create_symlink(scratch / "nowhere", folder() / "Dangling.tsuser");
    EXPECT_EQ(errorOf([&] { writePresetToFolder(folder(), sampleSnapshot("Dangling"), false, ""); }),
              "Dangling.tsuser: Refusing to replace a symbolic link.");
    EXPECT_EQ(fileBytes(scratch / "outside"), "outside");
    EXPECT_FALSE(fs::exists(scratch / "nowhere"));
}

TEST_F(SavedPreset, ReplacesOnlyRegularFiles) {
    // A FIFO and a directory each carry a preset name. Both must be refused with the
    // commit-failure text and stay exactly as they were.
    ASSERT_EQ(::mkfifo((folder() / "Pipe.tsuser").c_str(), 0600), 0);
    fs::create_directory(folder() / "Folder.tsuser");
    for (const char* name : {"Pipe.tsuser", "Folder.tsuser"}) {
        EXPECT_EQ(errorOf([&] { writeFileAtomically(folder() / name, "new", true); }),
                  std::string(name) + ": Preset could not be committed; file exists or access denied.");
    }
    EXPECT_TRUE(fs::is_fifo(folder() / "Pipe.tsuser"));
    EXPECT_TRUE(fs::is_directory(folder() / "Folder.tsuser"));
    // No lock file is listed, because these calls go straight to writeFileAtomically.
    EXPECT_EQ(folderNames(folder()), (std::vector<std::string>{"Folder.tsuser", "Lead.tsuser", "Pipe.tsuser"}));
}

TEST(WritePresetToFolder, ReportsAFolderItCannotMake) {
    ScratchFolder scratch;
    // A regular file in the middle of the path means the folder cannot be created under it.
    writeFile(scratch / "file", "x");
    EXPECT_EQ(errorOf([&] { writePresetToFolder(scratch / "file/UserPresets", sampleSnapshot("Lead"), false, ""); }),
              "Lead.tsuser: Preset directory is not writable.");
    // The mkdir failure is injected through FaultyOperations. It applies only while "installed" is
    // in scope.
    FaultyOperations operations;
    operations.mkdirError = EACCES;
    InstalledOperations installed(operations);
    EXPECT_EQ(errorOf([&] { writePresetToFolder(scratch / "UserPresets", sampleSnapshot("Lead"), false, ""); }),
              "Lead.tsuser: Preset directory is not writable.");
    // Neither attempt leaves a folder or anything else behind.
    EXPECT_EQ(folderNames(scratch.path()), (std::vector<std::string>{"file"}));
}

TEST_F(SavedPreset, ReportsTheSystemsTextWhenItCannotTellWhetherTheFileExists) {
    // stat fails with EACCES only for the preset itself. Every other path uses the real
    // FileOperations::stat, so the folder checks still pass.
    struct Denied : FaultyOperations {
        int stat(const char* path, struct stat& status) override {
            return std::string(path).ends_with("/Lead.tsuser") ? fail(EACCES) : FileOperations::stat(path, status);
        }
    } operations;
    InstalledOperations installed(operations);
    // When the writer cannot tell whether the file exists, it reports the system's own error text
    // after the file name.
    EXPECT_EQ(saveLead(0.75, savedText), "Lead.tsuser: Permission denied");
    EXPECT_EQ(fileBytes(leadPath()), savedText);
}

// Every failure leaves the old file as it was and no temporary file behind; interrupted and short
// writes still write everything.
TEST_F(SavedPreset, InjectedFailuresLeaveTheOldFileAndNoTemporaryFile) {
    // This is the message for every failure that happens before the new file is committed.
    const std::string written = "Lead.tsuser: Preset write failed; previous file preserved.";
    struct Case {
        const char* what;
        std::function<void(FaultyOperations&)> inject;
        std::string message;  // empty: the save succeeds
    };
    // Failures to flush the folder, or to lock the lock file with ENOLCK, do not fail the save. A
    // lock held elsewhere, tested further down with EWOULDBLOCK, does. Interrupted and short
    // writes must be retried until every byte is written.
    const Case cases[] = {
        {"disk full", [](FaultyOperations& o) { o.writeError = ENOSPC; }, written},
        {"write error", [](FaultyOperations& o) { o.writeError = EIO; }, written},
        {"fsync fails", [](FaultyOperations& o) { o.fileSyncError = EIO; }, written},
        {"close fails", [](FaultyOperations& o) { o.closeError = EIO; }, written},
        {"mode cannot be kept", [](FaultyOperations& o) { o.chmodError = EPERM; }, written},
        {"temporary file cannot be made", [](FaultyOperations& o) { o.createError = EACCES; },
         "Lead.tsuser: Cannot create temporary preset file."},
        {"rename fails", [](FaultyOperations& o) { o.renameError = EACCES; }, kCommitFailed},
        {"interrupted writes", [](FaultyOperations& o) { o.interruptedWrites = 3; }, ""},
        {"short writes", [](FaultyOperations& o) { o.writeChunk = 7; }, ""},
        {"interrupted and short writes",
         [](FaultyOperations& o) {
             // Each write call here handles one byte, and two calls are interrupted on top of
             // that.
             o.interruptedWrites = 2;
             o.writeChunk = 1;
         },
         ""},
        {"folder cannot be flushed", [](FaultyOperations& o) { o.folderSyncError = EINVAL; }, ""},
        {"lock file cannot be locked", [](FaultyOperations& o) { o.lockError = ENOLCK; }, ""},
    };
    // Halving the seed gives each case its own values (0.25, 0.125, ...), so a successful case
    // shows in the file's bytes.
    double seed = 0.5;
    for (const Case& c : cases) {
        seed /= 2;
        // After a successful case, the file holds that case's output. Passing it as the last text
        // keeps the next Save from seeing an outside change.
        const std::string before = fileBytes(leadPath());
        FaultyOperations operations;
        c.inject(operations);
        std::string message;
        {
            InstalledOperations installed(operations);
            message = saveLead(seed, before);
        }
        if (c.message.empty()) {
            EXPECT_EQ(message, "(no error)") << c.what;
            EXPECT_EQ(fileBytes(leadPath()), serializeUserPreset(sampleSnapshot("Lead", seed))) << c.what;
        } else {
            EXPECT_EQ(message, c.message) << c.what;
            EXPECT_EQ(fileBytes(leadPath()), before) << c.what;
        }
        // Whether the save succeeds or fails, no temporary file is left, only the lock and the
        // preset.
        EXPECT_EQ(folderNames(folder()), (std::vector<std::string>{kLock, "Lead.tsuser"})) << c.what;
    }
}

TEST(WritePresetToFolder, FailedSaveAsLeavesNothing) {
    ScratchFolder scratch;
    for (int error : {ENOSPC, EACCES}) {
        FaultyOperations operations;
        (error == ENOSPC ? operations.writeError : operations.renameError) = error;
        InstalledOperations installed(operations);
        EXPECT_NE(errorOf([&] { writePresetToFolder(scratch.path(), sampleSnapshot("Lead"), false, ""); }),
                  "(no error)");
        // Exactly one temporary file was made, and the next line shows it was removed again.
        EXPECT_EQ(operations.temporaryPaths.size(), 1u);
        // Only the lock file remains in the folder, so no partial preset is left behind.
        EXPECT_EQ(folderNames(scratch.path()), (std::vector<std::string>{kLock}));
    }
}

TEST(WriteFileAtomically, NoReplaceNeverOverwritesAFileThatAppearsBeforeTheRename) {
    ScratchFolder scratch;
    // Another program's file appears at the target just before the no-replace rename runs. The
    // rename must then refuse instead of overwriting it.
    struct Racing : FaultyOperations {
        int renameNoReplace(const char* from, const char* to) override {
            writeFile(to, "other program");
            return FaultyOperations::renameNoReplace(from, to);
        }
    };
    // With 0, the no-replace rename itself refuses. With EINVAL, the fallback of linking the
    // temporary file to the target must refuse as well.
    for (int noReplaceError : {0, EINVAL}) {  // EINVAL: a file system without it, linking instead
        // Clears the other program's file from the previous iteration.
        fs::remove(scratch / "Lead.tsuser");
        Racing operations;
        operations.noReplaceError = noReplaceError;
        InstalledOperations installed(operations);
        EXPECT_EQ(errorOf([&] { writeFileAtomically(scratch / "Lead.tsuser", "mine", false); }), kCommitFailed);
        // The file created by the other program keeps its bytes.
        EXPECT_EQ(fileBytes(scratch / "Lead.tsuser"), "other program");
        // Only the target is listed: the temporary file is gone, and no lock file appears for a
        // direct writeFileAtomically call.
        EXPECT_EQ(folderNames(scratch.path()), (std::vector<std::string>{"Lead.tsuser"}));
    }
}

TEST(WriteFileAtomically, FallsBackToALinkWhereRenameCannotRefuse) {
    ScratchFolder scratch;
    FaultyOperations operations;
    // EINVAL from the no-replace rename makes the writer link the temporary file to the target
    // instead.
    operations.noReplaceError = EINVAL;
    InstalledOperations installed(operations);
    writeFileAtomically(scratch / "Lead.tsuser", "mine", false);
    EXPECT_EQ(fileBytes(scratch / "Lead.tsuser"), "mine");
    // Only the target is listed, so the temporary name was removed after the link was made.
    EXPECT_EQ(folderNames(scratch.path()), (std::vector<std::string>{"Lead.tsuser"}));
}

TEST(WriteFileAtomically, TemporaryNamesAreUniqueAndFollowThePattern) {
    ScratchFolder scratch;
    FaultyOperations operations;
    InstalledOperations installed(operations);
    writeFileAtomically(scratch / "Lead.tsuser", "one", false);
    writeFileAtomically(scratch / "Lead.tsuser", "two", true);
    ASSERT_EQ(operations.temporaryPaths.size(), 2u);
    // A temporary name is the target's name followed by ".tmp-", a number, a possibly negative
    // number and another number.
    const std::regex pattern(R"(.*/Lead\.tsuser\.tmp-(\d+)-(-?\d+)-(\d+))");
    std::smatch first, second;
    ASSERT_TRUE(std::regex_match(operations.temporaryPaths[0], first, pattern)) << operations.temporaryPaths[0];
    ASSERT_TRUE(std::regex_match(operations.temporaryPaths[1], second, pattern)) << operations.temporaryPaths[1];
    // The temporary file sits in the target's own folder, next to the target.
    EXPECT_EQ(operations.temporaryPaths[0].rfind((scratch / "Lead.tsuser.tmp-").string(), 0), 0u);
    // The first number is the current process id.
    EXPECT_EQ(std::stoull(first[1]), static_cast<unsigned long long>(::getpid()));
    // The last number goes up by one from the first call to the second.
    EXPECT_EQ(std::stoull(second[3]), std::stoull(first[3]) + 1);
    EXPECT_EQ(fileBytes(scratch / "Lead.tsuser"), "two");
}

// Another instance holding the folder's lock for too long makes the save fail rather than
// happen unseen.
TEST_F(SavedPreset, BusyLockRefusesTheSave) {
    FaultyOperations operations;
    // EWOULDBLOCK means another process holds the lock.
    operations.lockError = EWOULDBLOCK;
    InstalledOperations installed(operations);
    EXPECT_EQ(saveLead(0.75, savedText), kCommitFailed);
    // The writer waits between lock attempts before giving up.
    EXPECT_GT(operations.sleeps.load(), 0);
    // No temporary file was made, so the lock is tried before anything is written.
    EXPECT_TRUE(operations.temporaryPaths.empty());
    EXPECT_EQ(fileBytes(leadPath()), savedText);
}

}  // namespace
}  // namespace morvaskelde::vudozizudiru::gui::presets
