// A save that someone else touches while the editor has it open: a second editor, a game
// that writes its save anew and renames it over the old one (before "Y" or during the
// store), a save deleted, the whole folder put aside and another put in its place, the
// folder's rights taken away. Real programs on their own pseudo-terminals.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/lifetime/store_shim.h"
#include "tests/support/main_menu.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/save_layout.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::PtyOptions;
using testsupport::PtyTerminal;
using testsupport::TempDir;
using testsupport::WaitForMainMenu;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kHitAnyKey = "Hit any key to return to system";

// Every value in range, so that a store without edits would write the same bytes back.
Bytes Fixture(std::uint8_t fill) {
    std::vector<std::pair<int, std::uint8_t>> values;
    for (int position : {101, 102, 103, 104, 116, 117, 118, 119})
        values.emplace_back(position, 3);
    for (int position = 136; position <= 143; ++position)
        values.emplace_back(position, 9);
    Bytes bytes = testsupport::SaveBytes(150, values);
    bytes[0] = fill;  // tells the files apart
    return bytes;
}

// The fixture after "1>" and "Y": item 1 one up, the rest written back as loaded.
Bytes FixtureStored(std::uint8_t fill) {
    Bytes bytes = Fixture(fill);
    bytes[101 - 1] = 4;
    return bytes;
}

std::unique_ptr<PtyTerminal> StartEditor(const TempDir& dir) {
    PtyOptions options;
    options.workingDirectory = dir.path;
    return std::make_unique<PtyTerminal>(SAVEEDITOR_BINARY, std::vector<std::string>{}, options);
}

std::unique_ptr<PtyTerminal> StartEditorIn(const std::string& folder,
                                           const std::vector<std::string>& arguments = {},
                                           bool unprivileged = false) {
    PtyOptions options;
    options.workingDirectory = folder;
    options.unprivileged = unprivileged;
    return std::make_unique<PtyTerminal>(SAVEEDITOR_BINARY, arguments, options);
}

// The report is on the screen, waiting for its key; after the key the program ends with
// `status`.
void ExpectReportAndStatus(PtyTerminal& pty, const std::string& message, int status) {
    ASSERT_TRUE(pty.WaitForText(kHitAnyKey)) << pty.Screen();
    ASSERT_TRUE(pty.WaitQuiet(600));  // past the pause, which throws away keys typed ahead
    EXPECT_NE(pty.Screen().find(message + " in module DEDOVIV  at address "), std::string::npos)
        << pty.Screen();
    pty.Send("q");
    ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
    EXPECT_EQ(pty.ExitStatus(), status);
}

Bytes BytesOf(int fd) {
    Bytes bytes(4096);
    const ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return bytes;
}

// Whether the byte at `position` of the open file became `value` within `timeoutMs`.
bool ByteBecomes(int fd, int position, std::uint8_t value, int timeoutMs) {
    for (int waited = 0; waited < timeoutMs; waited += 2) {
        std::uint8_t byte = 0;
        if (pread(fd, &byte, 1, position - 1) == 1 && byte == value) return true;
        timespec pause{0, 2'000'000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

TEST(SharedSave, ASecondEditorIsRefusedAndTheFirstStillStores) {
    TempDir dir;
    const std::string savePath = dir.File("quorv2.sav");
    testsupport::WriteBytes(savePath, Fixture(0xEE));
    auto first = StartEditor(dir);
    ASSERT_TRUE(WaitForMainMenu(*first));

    auto second = StartEditor(dir);
    ExpectReportAndStatus(*second, "Permission denied", 70);
    EXPECT_EQ(second->Screen().find("select a option"), std::string::npos)
        << "the second editor loaded the save:\n"
        << second->Screen();

    first->Send("1> Ay");
    ASSERT_TRUE(first->WaitExit()) << first->Screen();
    EXPECT_EQ(first->ExitStatus(), 0);
    EXPECT_EQ(testsupport::ReadBytes(savePath), FixtureStored(0xEE));

    // Once the first has ended, the save is free again.
    auto third = StartEditor(dir);
    ASSERT_TRUE(WaitForMainMenu(*third));
    third->Send("An");
    ASSERT_TRUE(third->WaitExit());
    EXPECT_EQ(third->ExitStatus(), 0);
}

// The name no longer leads to the file that was opened: "Y" writes nothing, anywhere.
TEST(SharedSave, ASaveReplacedOrDeletedBeforeYIsNotWritten) {
    for (bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "renamed over" : "deleted");
        TempDir dir;
        const std::string savePath = dir.File("quorv2.sav");
        testsupport::WriteBytes(savePath, Fixture(0xEE));
        auto editor = StartEditor(dir);
        ASSERT_TRUE(WaitForMainMenu(*editor));
        editor->Send("1>");
        ASSERT_TRUE(editor->WaitForText(3, "1. Large Potions :    4 ")) << editor->Screen();

        // The old file stays readable here after its name has gone.
        const int old = open(savePath.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(old, 0);
        if (replaced) {
            testsupport::WriteBytes(dir.File("quorv2.new"), Fixture(0x11));
            ASSERT_EQ(std::rename(dir.File("quorv2.new").c_str(), savePath.c_str()), 0);
        } else {
            ASSERT_EQ(unlink(savePath.c_str()), 0);
        }

        editor->Send(" Ay");
        ExpectReportAndStatus(*editor, "Path/File access error", 75);
        EXPECT_EQ(BytesOf(old), Fixture(0xEE));
        close(old);
        if (replaced) {
            EXPECT_EQ(testsupport::ReadBytes(savePath), Fixture(0x11));
        } else {
            EXPECT_FALSE(testsupport::Exists(savePath));
        }
    }
}

// The name taken from the file while the store writes it, each write slowed to 100 ms: the
// values go on into the file that was opened, and the end says so (75) instead of passing
// for a success; the file now under the name is untouched, the backup holds the old save.
TEST(SharedSave, ASaveReplacedOrDeletedDuringTheStoreIsReported) {
    for (bool replaced : {true, false}) {
        SCOPED_TRACE(replaced ? "renamed over" : "deleted");
        TempDir dir;
        TempDir streams;
        const std::string savePath = dir.File("quorv2.sav");
        testsupport::WriteBytes(savePath, Fixture(0xEE));
        testsupport::WriteBytes(streams.File("keys"), {'1', '>', ' ', 'A', 'y'});
        const int old = open(savePath.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(old, 0);

        PtyOptions options;
        options.workingDirectory = dir.path;
        options.stdinPath = streams.File("keys");
        options.stdoutPath = streams.File("out");
        options.extraEnv = testsupport::StoreShimEnv({"STORE_SHIM_DELAY_MS=100"});
        PtyTerminal pty(SAVEEDITOR_BINARY, {}, options);
        // The store's first byte (item 1, now 4) has landed; fifteen more are to come.
        ASSERT_TRUE(ByteBecomes(old, 101, 4, testsupport::kExitTimeoutMs))
            << "the store did not begin";
        if (replaced) {
            testsupport::WriteBytes(dir.File("quorv2.new"), Fixture(0x11));
            ASSERT_EQ(std::rename(dir.File("quorv2.new").c_str(), savePath.c_str()), 0);
        } else {
            ASSERT_EQ(unlink(savePath.c_str()), 0);
        }

        ASSERT_TRUE(pty.WaitExit());
        EXPECT_EQ(pty.ExitStatus(), 75);
        // Standard error is all that reaches the terminal.
        EXPECT_EQ(pty.Output(),
                  "saveeditor: quorv2.sav was replaced or deleted during the store: the values "
                  "went to the file that had that name before; its backup quorv2.bak holds it "
                  "as it was before\r\n");
        EXPECT_EQ(BytesOf(old), FixtureStored(0xEE));
        close(old);
        EXPECT_EQ(testsupport::ReadBytes(dir.File("quorv2.bak")), Fixture(0xEE));
        if (replaced) {
            EXPECT_EQ(testsupport::ReadBytes(savePath), Fixture(0x11));
        } else {
            EXPECT_FALSE(testsupport::Exists(savePath));
        }
    }
}

// The current folder renamed away at the menu and a new one with a save of its own put in
// its place: the name from the root leads to another file now, and "Y" writes nothing to
// either save, nor a backup beside either.
TEST(SharedSave, AFolderPutInPlaceOfTheCurrentOneBeforeYIsNotWritten) {
    TempDir dir;
    const std::string folder = dir.File("game");
    const std::string aside = dir.File("game.old");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    testsupport::WriteBytes(folder + "/quorv2.sav", Fixture(0xEE));
    auto editor = StartEditorIn(folder);
    ASSERT_TRUE(WaitForMainMenu(*editor));

    ASSERT_EQ(std::rename(folder.c_str(), aside.c_str()), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    testsupport::WriteBytes(folder + "/quorv2.sav", Fixture(0x11));

    editor->Send("1> Ay");
    ExpectReportAndStatus(*editor, "Path/File access error", 75);
    EXPECT_NE(editor->Output().find("saveeditor: quorv2.sav is no longer the file that was "
                                    "loaded (replaced or deleted); nothing was written\r\n"),
              std::string::npos)
        << editor->Output();
    EXPECT_EQ(testsupport::ReadBytes(folder + "/quorv2.sav"), Fixture(0x11));
    EXPECT_EQ(testsupport::ReadBytes(aside + "/quorv2.sav"), Fixture(0xEE));
    EXPECT_FALSE(testsupport::Exists(folder + "/quorv2.bak"));
    EXPECT_FALSE(testsupport::Exists(aside + "/quorv2.bak"));
}

// The current folder made unsearchable (mode 000) while an editor, as the user nobody when
// the test runs as root, waits at the menu: the path to the save cannot be followed any
// more, which is no sign of a replaced save, and the store goes ahead. The backup cannot
// be made there, and without it nothing is stored.
TEST(SharedSave, AFolderMadeUnsearchableAtTheMenuIsNoReplacedSave) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        const char* errorLine;  // "" for none
        bool stored;            // the save holds the edit
    };
    const Case cases[] = {
        {"with a backup",
         {},
         75,
         "saveeditor: cannot write the backup quorv2.bak: Permission denied; the save was not "
         "changed\r\n",
         false},
        {"without a backup", {"--no-backup"}, 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);  // reachable for the unprivileged user
        const std::string folder = dir.File("game");
        const std::string savePath = folder + "/quorv2.sav";
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        testsupport::WriteBytes(savePath, Fixture(0xEE));
        ASSERT_EQ(chmod(savePath.c_str(), 0666), 0);
        auto editor = StartEditorIn(folder, c.arguments, true);
        ASSERT_TRUE(WaitForMainMenu(*editor));

        ASSERT_EQ(chmod(folder.c_str(), 0), 0);
        editor->Send("1> Ay");
        if (c.status == 0) {
            ASSERT_TRUE(editor->WaitExit()) << editor->Screen();
            EXPECT_EQ(editor->ExitStatus(), 0);
        } else {
            ExpectReportAndStatus(*editor, "Path/File access error", c.status);
        }
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        const std::string& output = editor->Output();
        if (*c.errorLine == '\0') {
            EXPECT_EQ(output.find("saveeditor: "), std::string::npos) << output;
        } else {
            EXPECT_NE(output.find(c.errorLine), std::string::npos) << output;
        }
        EXPECT_EQ(testsupport::ReadBytes(savePath), c.stored ? FixtureStored(0xEE) : Fixture(0xEE));
    }
}

}  // namespace
