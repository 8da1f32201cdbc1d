// A save that someone else touches while the editor has it open: a second editor, a game
// that writes its save anew and renames it over the old one, a save deleted. Real
// programs on their own pseudo-terminals.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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

}  // namespace
