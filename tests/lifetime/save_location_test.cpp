// Where the save is and what a store does around it: the save or its folder named on the
// command line, the backup written before the first byte, and a save that the game wrote
// in place while the editor had it open. The real program, with its streams redirected or
// on a pseudo-terminal; the files are checked byte for byte before and after.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/mount_namespace.h"
#include "tests/support/pty_terminal.h"
#include "tests/support/run_with_files.h"
#include "tests/support/save_layout.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Exists;
using testsupport::PtyOptions;
using testsupport::PtyTerminal;
using testsupport::ReadBytes;
using testsupport::ReadText;
using testsupport::TempDir;
using testsupport::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

// Every value in range, so that a store without edits writes the same bytes back; `mark`
// (position 1, no value's) tells files apart.
Bytes Fixture(std::uint8_t mark = 0xEE) {
    testsupport::SixteenBytes values{};
    values.fill(3);
    Bytes bytes = testsupport::SaveBytes(150, testsupport::AtSavePositions(values));
    bytes[0] = mark;
    return bytes;
}

// The fixture after "1>" and "Y": item 1 one up, the rest written back as loaded.
Bytes FixtureStored(std::uint8_t mark = 0xEE) {
    Bytes bytes = Fixture(mark);
    bytes[101 - 1] = 4;
    return bytes;
}

struct Outcome {
    int status = -1;  // -1: not a normal exit
    std::string out;
    std::string err;
};

// The program in `folder` with `arguments`, keys from a file, both outputs to files.
Outcome RunRedirected(const std::string& folder, const std::vector<std::string>& arguments,
                      const std::string& keys) {
    const TempDir streams;
    WriteBytes(streams.File("keys"), Bytes(keys.begin(), keys.end()));
    Outcome run;
    run.status =
        testsupport::RunWithFiles(SAVEEDITOR_BINARY, arguments, folder, streams.File("keys"),
                                  streams.File("out"), streams.File("err"));
    run.out = ReadText(streams.File("out"));
    run.err = ReadText(streams.File("err"));
    return run;
}

// The save and backup names in `folder` (and "other"), sorted.
std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const char* name :
         {"quorv2.sav", "QUORV2.SAV", "quorv2.bak", "QUORV2.BAK", "game.sav", "game.bak", "other"})
        if (Exists(folder + "/" + name)) names.emplace_back(name);
    std::sort(names.begin(), names.end());
    return names;
}

struct OperandCase {
    const char* name;
    // What is in the game's folder before the run: the save's name, or "" for none.
    const char* saveThere;
    // The operand, relative to the folder holding the game's folder ("game/..."); none
    // when empty: the program then runs in the game's folder itself.
    std::vector<std::string> operands;
    int status;
    std::vector<std::string> after;  // the game folder's save and backup names afterwards
    const char* said;                // the start of the line on standard error; "" = none
};

// The operand is found from the folder the program runs in, which is never the game's.
TEST(SaveLocation, TheSaveOrItsFolderNamedOnTheCommandLine) {
    const std::vector<OperandCase> cases = {
        {"a file", "quorv2.sav", {"game/quorv2.sav"}, 0, {"quorv2.bak", "quorv2.sav"}, ""},
        {"a file of another name", "game.sav", {"game/game.sav"}, 0, {"game.bak", "game.sav"}, ""},
        {"a folder", "quorv2.sav", {"game"}, 0, {"quorv2.bak", "quorv2.sav"}, ""},
        {"a folder, with a slash", "quorv2.sav", {"game/"}, 0, {"quorv2.bak", "quorv2.sav"}, ""},
        {"a folder with the capital name",
         "QUORV2.SAV",
         {"game"},
         0,
         {"QUORV2.BAK", "QUORV2.SAV"},
         ""},
        {"a folder with no save: created there", "", {"game"}, 0, {"quorv2.bak", "quorv2.sav"}, ""},
        {"a missing file: nothing created",
         "",
         {"game/quorv2.sav"},
         53,
         {},
         "saveeditor: ../game/quorv2.sav does not exist; nothing was created\n"},
        {"a missing folder",
         "",
         {"nowhere/quorv2.sav"},
         53,
         {},
         "saveeditor: ../nowhere/quorv2.sav does not exist; nothing was created\n"},
        {"two saves",
         "quorv2.sav",
         {"game/quorv2.sav", "game/quorv2.sav"},
         2,
         {"quorv2.sav"},
         "saveeditor: unexpected argument '../game/quorv2.sav' after the save"},
    };
    for (const OperandCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir top;
        const std::string game = top.File("game");
        const std::string here = top.File("here");
        ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(here.c_str(), 0755), 0);
        const std::string save = game + "/" + c.saveThere;
        if (*c.saveThere != '\0') WriteBytes(save, Fixture());
        std::vector<std::string> arguments;
        for (const std::string& operand : c.operands)
            arguments.push_back("../" + operand);

        const Outcome run = RunRedirected(here, arguments, "1> Ay");
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(Listing(game), c.after);
        EXPECT_EQ(Listing(here), std::vector<std::string>{}) << "nothing where the program ran";
        EXPECT_EQ(run.err.substr(0, std::strlen(c.said)), c.said);
        if (*c.said == '\0') {
            EXPECT_EQ(run.err, "");
        }
        if (c.status != 0) continue;
        const std::string stored = game + "/" + c.after[1];
        const std::string backup = game + "/" + c.after[0];
        if (*c.saveThere != '\0') {
            EXPECT_EQ(ReadBytes(stored), FixtureStored());
            EXPECT_EQ(ReadBytes(backup), Fixture()) << "the backup is the save before the store";
        } else {
            EXPECT_EQ(ReadBytes(backup), Bytes{}) << "the backup of the new, empty save";
            EXPECT_EQ(ReadBytes(stored).size(), 143U);
        }
    }
}

// The same through a terminal: the menu shows the named save's values, and the line on
// standard error comes after the terminal is given back.
TEST(SaveLocation, ANamedSaveInATerminal) {
    const TempDir top;
    const std::string game = top.File("game");
    ASSERT_EQ(mkdir(game.c_str(), 0755), 0);
    WriteBytes(game + "/QUORV2.SAV", Fixture());
    PtyOptions options;
    options.workingDirectory = top.path;
    PtyTerminal pty(SAVEEDITOR_BINARY, {"game/QUORV2.SAV"}, options);
    ASSERT_TRUE(pty.WaitForText(3, "1. Large Potions :    3 ")) << pty.Screen();
    pty.Send("1> Ay");
    ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
    EXPECT_EQ(pty.ExitStatus(), 0);
    EXPECT_EQ(ReadBytes(game + "/QUORV2.SAV"), FixtureStored());
    EXPECT_EQ(ReadBytes(game + "/QUORV2.BAK"), Fixture());

    PtyTerminal missing(SAVEEDITOR_BINARY, {"game/quorv2.sav"}, options);
    ASSERT_TRUE(missing.WaitForText("Hit any key to return to system")) << missing.Screen();
    ASSERT_TRUE(missing.WaitQuiet(600));
    missing.Send("q");
    ASSERT_TRUE(missing.WaitExit()) << missing.Screen();
    EXPECT_EQ(missing.ExitStatus(), 53);
    EXPECT_EQ(missing.Row(1).rfind("saveeditor: game/quorv2.sav does not exist; nothing was "
                                   "created",
                                   0),
              0U)
        << missing.Screen();
    EXPECT_FALSE(Exists(game + "/quorv2.sav"));
}

struct BackupCase {
    const char* name;
    std::vector<std::string> arguments;
    const char* keys;
    bool backupMade;
};

TEST(SaveBackup, OnlyAStoreMakesOneAndItHoldsTheSaveAsItWas) {
    const std::vector<BackupCase> cases = {
        {"Y", {}, "1> Ay", true},
        {"Y with --no-backup", {"--no-backup"}, "1> Ay", false},
        {"N", {}, "1> An", false},
        {"the keys run out", {}, "1> A", false},
        {"--help", {"--help"}, "Ay", false},
        {"--version", {"--version"}, "Ay", false},
    };
    for (const BackupCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        WriteBytes(dir.File("quorv2.sav"), Fixture(0x11));
        ASSERT_EQ(chmod(dir.File("quorv2.sav").c_str(), 0604), 0);
        // A backup from an earlier store, to be replaced by the new one.
        WriteBytes(dir.File("quorv2.bak"), Fixture(0x22));
        const Outcome run = RunRedirected(dir.path, c.arguments, c.keys);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(ReadBytes(dir.File("quorv2.bak")), c.backupMade ? Fixture(0x11) : Fixture(0x22));
        if (c.backupMade) {
            struct stat info = {};
            ASSERT_EQ(stat(dir.File("quorv2.bak").c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0604U) << "the save's permission bits";
        }
        EXPECT_EQ(Listing(dir.path), (std::vector<std::string>{"quorv2.bak", "quorv2.sav"}))
            << "no temporary file left";
    }
}

// A backup that does not fit on the disk: the save stays exactly as it was, and so does
// the old backup, which only a complete new one replaces.
TEST(SaveBackup, ABackupThatDoesNotFitLeavesTheSaveAndTheOldBackupAsTheyWere) {
    const TempDir dir;
    const std::string failure = testsupport::EnterPrivateMountNamespace();
    if (!failure.empty() ||
        mount("tmpfs", dir.path.c_str(), "tmpfs", 0, "size=64k,nr_inodes=64") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs ("
                     << (failure.empty() ? std::strerror(errno) : failure)
                     << "); needs root or CAP_SYS_ADMIN";
    const testsupport::MountGuard unmount{dir.path, true};
    // A save of 40 kB, and an old backup of it: no room for a second copy.
    Bytes save = Fixture(0x11);
    save.resize(40 * 1024, 0x5A);
    WriteBytes(dir.File("quorv2.sav"), save);
    const Bytes oldBackup = Fixture(0x22);
    WriteBytes(dir.File("quorv2.bak"), oldBackup);

    const Outcome run = RunRedirected(dir.path, {}, "1> Ay");
    EXPECT_EQ(run.status, 61);
    EXPECT_NE(run.out.find("Disk full in module DEDOVIV"), std::string::npos) << run.out;
    EXPECT_EQ(run.err,
              "saveeditor: cannot write the backup quorv2.bak: No space left on device; the save "
              "was not changed\n");
    EXPECT_EQ(ReadBytes(dir.File("quorv2.sav")), save);
    EXPECT_EQ(ReadBytes(dir.File("quorv2.bak")), oldBackup);
    EXPECT_EQ(Listing(dir.path), (std::vector<std::string>{"quorv2.bak", "quorv2.sav"}))
        << "no temporary file left";
}

TEST(SaveBackup, ItsNameTakesTheCaseOfTheSavesOwn) {
    const std::vector<std::pair<std::string, std::string>> names = {
        {"quorv2.sav", "quorv2.bak"}, {"QUORV2.SAV", "QUORV2.BAK"}, {"Slot1.Sav", "Slot1.bak"},
        {"SLOT1", "SLOT1.BAK"},       {"slot1", "slot1.bak"},       {"q2.bak", "q2.bak.bak"},
        {"Q2.BAK", "Q2.BAK.BAK"},
    };
    for (const auto& [save, backup] : names) {
        SCOPED_TRACE(save);
        const TempDir dir;
        WriteBytes(dir.File(save), Fixture());
        const Outcome run = RunRedirected(dir.path, {save}, "Ay");
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ReadBytes(dir.File(backup)), Fixture());
    }
}

struct InPlaceCase {
    const char* name;
    int offset;  // the byte the game rewrites, at this offset
    std::uint8_t byte;
    std::size_t truncateTo;  // the game's file is cut to this size; 0 = not
    int status;
};

// A game that saves while the editor has its save open rewrites the file in place (same
// file, same inode). Its sixteen bytes must not be mixed with the editor's.
TEST(SaveChangedOnDisk, ASaveRewrittenInPlaceBeforeYIsNotOverwritten) {
    const std::vector<InPlaceCase> cases = {
        {"one of the sixteen bytes changed", 136 - 1, 9, 0, 70},
        {"only a byte outside the sixteen changed", 120 - 1, 0x42, 0, 0},
        {"the file made shorter, past the sixteen", 0, 0, 145, 70},
    };
    for (const InPlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TempDir dir;
        const std::string savePath = dir.File("quorv2.sav");
        WriteBytes(savePath, Fixture());
        PtyOptions options;
        options.workingDirectory = dir.path;
        PtyTerminal pty(SAVEEDITOR_BINARY, {}, options);
        ASSERT_TRUE(pty.WaitForText(3, "1. Large Potions :    3 ")) << pty.Screen();
        pty.Send("1>");
        ASSERT_TRUE(pty.WaitForText(3, "1. Large Potions :    4 ")) << pty.Screen();

        Bytes game = Fixture();
        if (c.truncateTo != 0) {
            game.resize(c.truncateTo);
            ASSERT_EQ(truncate(savePath.c_str(), static_cast<off_t>(c.truncateTo)), 0);
        } else {
            game[static_cast<std::size_t>(c.offset)] = c.byte;
            const int fd = open(savePath.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(pwrite(fd, &c.byte, 1, c.offset), 1);
            close(fd);
        }
        pty.Send(" Ay");
        if (c.status == 0) {
            ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
            EXPECT_EQ(pty.ExitStatus(), 0);
            Bytes expected = game;
            expected[101 - 1] = 4;
            EXPECT_EQ(ReadBytes(savePath), expected) << "the editor's values in the game's file";
            EXPECT_EQ(ReadBytes(dir.File("quorv2.bak")), game);
            continue;
        }
        ASSERT_TRUE(pty.WaitForText("Hit any key to return to system")) << pty.Screen();
        EXPECT_NE(pty.Screen().find("Permission denied in module DEDOVIV  at address "),
                  std::string::npos)
            << pty.Screen();
        ASSERT_TRUE(pty.WaitQuiet(600));
        pty.Send("q");
        ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
        EXPECT_EQ(pty.ExitStatus(), c.status);
        EXPECT_EQ(pty.Row(1).rfind("saveeditor: quorv2.sav changed on disk since it was loaded; "
                                   "nothing was written",
                                   0),
                  0U)
            << pty.Screen();
        EXPECT_EQ(ReadBytes(savePath), game) << "the game's save, untouched";
        EXPECT_FALSE(Exists(dir.File("quorv2.bak"))) << "no backup";
    }
}

}  // namespace
