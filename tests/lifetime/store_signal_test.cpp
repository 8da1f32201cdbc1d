// An end signal that lands inside the store, or a crash signal that another process sends
// there (kill: no fault of the program's): the store is finished as it would have been, so
// that the file holds all sixteen new bytes or, after a failure, the ones before it, never
// a torn mix; and the exit status says how it went (0, or the error's number), never
// 128 + n, which means that nothing was written. A real fault there still ends the program
// at once. The shim (store_shim.cpp) sends the signal from inside the program's writes, so
// that it lands there on every run.

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdint>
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
using Bytes = std::vector<std::uint8_t>;

// Out-of-range items and party slots load clamped, so each stored byte differs from the
// one it replaces.
constexpr testsupport::SixteenBytes kFileValues = {200, 16, 3, 255, 100, 8, 2, 7,
                                                   0,   1,  2, 3,   4,   5, 6, 255};
constexpr testsupport::SixteenBytes kStoredValues = {15, 15, 3, 15, 7, 7, 2, 7,
                                                     0,  1,  2, 3,  4, 5, 6, 255};

Bytes Fixture() {
    return testsupport::SaveBytes(150, testsupport::AtSavePositions(kFileValues));
}

// The fixture with the first `stored` bytes of the store written.
Bytes FixtureStored(std::size_t stored) {
    Bytes bytes = Fixture();
    for (std::size_t i = 0; i < stored; ++i)
        bytes[static_cast<std::size_t>(testsupport::kSavePositions[i] - 1)] = kStoredValues[i];
    return bytes;
}

struct Case {
    const char* name;
    int signal;
    int signalAt;       // the write of the store before which the signal is sent, 1..16
    int failAt;         // the first write that finds the medium full; 0: none does
    bool keysFromFile;  // both streams redirected; otherwise the keys are typed on the terminal
    int status;
    std::size_t stored;  // how many of the sixteen bytes reach the file
};

const Case kCases[] = {
    {"TermInTheMiddle", SIGTERM, 8, 0, true, 0, 16},
    {"HangUpAtTheLastByte", SIGHUP, 16, 0, true, 0, 16},
    {"RealTimeSignalAtTheFirstByte", SIGRTMIN, 1, 0, true, 0, 16},
    {"TermBeforeADiskFull", SIGTERM, 3, 9, true, 61, 8},
    {"TermOnTheTerminal", SIGTERM, 5, 0, false, 0, 16},
    // The report's key wait ends at once: the signal asked for the end.
    {"TermBeforeADiskFullOnTheTerminal", SIGTERM, 3, 9, false, 61, 8},
    // As `kill -ABRT` or `timeout -s ABRT` send them.
    {"AbortSentInTheMiddle", SIGABRT, 8, 0, true, 0, 16},
    {"SegmentationFaultSentAtTheLastByte", SIGSEGV, 16, 0, true, 0, 16},
    {"AbortSentOnTheTerminal", SIGABRT, 5, 0, false, 0, 16},
    {"BusErrorSentBeforeADiskFullOnTheTerminal", SIGBUS, 3, 9, false, 61, 8},
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

class StoreSignalTest : public ::testing::TestWithParam<Case> {};

TEST_P(StoreSignalTest, TheStoreDecidesTheStatus) {
    const Case& c = GetParam();
    TempDir dir;
    TempDir streams;
    const std::string savePath = dir.File("quorv2.sav");
    testsupport::WriteBytes(savePath, Fixture());

    PtyOptions options;
    options.workingDirectory = dir.path;
    std::vector<std::string> shim = {"STORE_SHIM_SIGNAL=" + std::to_string(c.signal),
                                     "STORE_SHIM_SIGNAL_AT=" + std::to_string(c.signalAt)};
    if (c.failAt > 0) shim.push_back("STORE_SHIM_FAIL_AT=" + std::to_string(c.failAt));
    options.extraEnv = testsupport::StoreShimEnv(shim);
    if (c.keysFromFile) {
        testsupport::WriteBytes(streams.File("keys"), {'A', 'y'});
        options.stdinPath = streams.File("keys");
        options.stdoutPath = streams.File("out");
    }
    PtyTerminal pty(SAVEEDITOR_BINARY, {}, options);
    if (!c.keysFromFile) {
        ASSERT_TRUE(testsupport::WaitForMainMenu(pty));
        pty.Send("Ay");
    }
    ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
    EXPECT_EQ(pty.ExitStatus(), c.status);
    EXPECT_EQ(testsupport::ReadBytes(savePath), FixtureStored(c.stored));
    if (c.status != 0) {
        std::string text = pty.Output();
        if (c.keysFromFile) {
            const Bytes out = testsupport::ReadBytes(streams.File("out"));
            text.assign(out.begin(), out.end());
        }
        EXPECT_NE(text.find("Disk full in module DEDOVIV"), std::string::npos) << text;
    }
    if (!c.keysFromFile) {
        EXPECT_TRUE(pty.CursorVisible());
        EXPECT_FALSE(pty.AltScreen());
        EXPECT_EQ(pty.SlaveTermios().c_lflag, pty.StartTermios().c_lflag);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, StoreSignalTest, ::testing::ValuesIn(kCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The same point of the store, reached by a fault of the program's own (the kernel's
// SIGSEGV, not a sent one): nothing holds it, and the store stops there.
TEST(StoreSignals, ARealFaultInTheStoreStillEndsTheProgramAtOnce) {
    for (const bool onTheTerminal : {false, true}) {
        SCOPED_TRACE(onTheTerminal ? "keys typed on the terminal" : "keys from a file");
        TempDir dir;
        TempDir streams;
        const std::string savePath = dir.File("quorv2.sav");
        testsupport::WriteBytes(savePath, Fixture());
        PtyOptions options;
        options.workingDirectory = dir.path;
        options.extraEnv = testsupport::StoreShimEnv({"STORE_SHIM_FAULT_AT=8"});
        // The process as shipped: no sanitizer's handler that would report the fault and
        // exit with a status of its own.
        for (std::string& entry : options.extraEnv)
            if (entry.rfind("ASAN_OPTIONS=", 0) == 0) entry += ":handle_segv=0";
        if (!onTheTerminal) {
            testsupport::WriteBytes(streams.File("keys"), {'A', 'y'});
            options.stdinPath = streams.File("keys");
            options.stdoutPath = streams.File("out");
        }
        PtyTerminal pty(SAVEEDITOR_BINARY, {}, options);
        if (onTheTerminal) {
            ASSERT_TRUE(pty.WaitForText(18, "select a option (1-A)")) << pty.Screen();
            pty.Send("Ay");
        }
        ASSERT_TRUE(pty.WaitExit()) << pty.Screen();
        EXPECT_EQ(pty.ExitStatus(), 128 + SIGSEGV);
        EXPECT_EQ(testsupport::ReadBytes(savePath), FixtureStored(7));
        if (onTheTerminal) {
            EXPECT_FALSE(pty.AltScreen());
            EXPECT_EQ(pty.SlaveTermios().c_lflag, pty.StartTermios().c_lflag);
        }
    }
}

}  // namespace
