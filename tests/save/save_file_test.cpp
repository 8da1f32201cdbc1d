#include "save/save_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "errors/run_time_error.h"
#include "tests/support/save_layout.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace {

using testsupport::AtSavePositions;
using testsupport::InDirectory;
using testsupport::kSavePositions;
using testsupport::ReadBytes;
using testsupport::SaveBytes;
using testsupport::SixteenBytes;
using testsupport::Stored;
using testsupport::TempDir;
using testsupport::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

// The record as sixteen numbers in load order, so that a failure shows every field.
std::vector<int> Flatten(const save::SaveRecord& record) {
    std::vector<int> values;
    for (auto value : record.itemCount)
        values.push_back(value);
    for (auto value : record.partySlot)
        values.push_back(value);
    for (auto value : record.characterLevel)
        values.push_back(value);
    return values;
}

save::SaveRecord LoadAndClose() {
    save::SaveFile file;
    save::SaveRecord record;
    save::OpenSaveFile(file);
    save::LoadSaveRecord(file, record);
    save::CloseSaveFile(file);
    return record;
}

// A store as the program makes it: after the load, which it checks the file against.
void StoreAndClose(const save::SaveRecord& record) {
    save::SaveFile file;
    save::SaveRecord loaded;
    save::OpenSaveFile(file);
    save::LoadSaveRecord(file, loaded);
    save::StoreSaveRecord(file, record);
    save::CloseSaveFile(file);
}

// The error number that `body` raises, or 0 when it raises none.
int CodeOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const errors::RunTimeError& error) {
        return error.code;
    }
    return 0;
}

struct LoadCase {
    const char* name;
    SixteenBytes stored;      // the sixteen bytes in load order
    std::vector<int> loaded;  // the record after the load
    SixteenBytes storedBack;  // the sixteen bytes after storing the unchanged record
};

void PrintTo(const LoadCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class LoadClampTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadClampTest, LoadsWithClampsAndStoresTheClampedValuesBack) {
    const LoadCase& param = GetParam();
    TempDir dir;
    InDirectory in(dir.path);
    const Bytes original = SaveBytes(200, AtSavePositions(param.stored));
    WriteBytes("quorv2.sav", original);

    const save::SaveRecord record = LoadAndClose();
    EXPECT_EQ(Flatten(record), param.loaded);

    StoreAndClose(record);
    EXPECT_EQ(ReadBytes("quorv2.sav"), Stored(original, param.storedBack));
}

INSTANTIATE_TEST_SUITE_P(
    SixteenBytes, LoadClampTest,
    ::testing::Values(LoadCase{"InRange",
                               {3, 0, 15, 7, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7},
                               {3, 0, 15, 7, 0, 1, 2, 3, 1, 2, 3, 4, 5, 6, 7, 8},
                               {3, 0, 15, 7, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7}},
                      LoadCase{"Clamped",
                               {16, 255, 128, 14, 8, 255, 9, 6, 255, 16, 254, 15, 128, 0, 100, 17},
                               {15, 15, 15, 14, 7, 7, 7, 6, 256, 17, 255, 16, 129, 1, 101, 18},
                               {15, 15, 15, 14, 7, 7, 7, 6, 255, 16, 254, 15, 128, 0, 100, 17}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Stored values that differ from every loaded default, so that a byte left unwritten shows.
save::SaveRecord SampleRecord() {
    return {{1, 2, 3, 4}, {5, 6, 7, 1}, {2, 3, 4, 5, 6, 7, 8, 256}};
}
constexpr SixteenBytes kSampleBytes = {1, 2, 3, 4, 5, 6, 7, 1, 1, 2, 3, 4, 5, 6, 7, 255};
constexpr SixteenBytes kFileBytes = {9, 10, 11, 12, 6, 5, 4, 3, 20, 21, 22, 23, 24, 25, 26, 27};

class FileSizeTest : public ::testing::TestWithParam<std::size_t> {};

// A byte past the end loads as 0 (a level as 1); the store makes the file end at its last
// byte at the least and touches nothing outside the sixteen positions.
TEST_P(FileSizeTest, LoadsMissingBytesAsZeroAndStoresOnlyTheSixteen) {
    const std::size_t size = GetParam();
    TempDir dir;
    InDirectory in(dir.path);
    std::vector<int> expectedLoad;
    for (std::size_t i = 0; i < kSavePositions.size(); ++i) {
        const bool present = static_cast<std::size_t>(kSavePositions[i]) <= size;
        expectedLoad.push_back((present ? kFileBytes[i] : 0) + (i >= 8 ? 1 : 0));
    }
    const Bytes original = SaveBytes(size, AtSavePositions(kFileBytes, size));
    WriteBytes("quorv2.sav", original);

    EXPECT_EQ(Flatten(LoadAndClose()), expectedLoad);

    StoreAndClose(SampleRecord());
    const Bytes after = ReadBytes("quorv2.sav");
    ASSERT_EQ(after.size(), std::max<std::size_t>(size, 143));
    for (std::size_t i = 0; i < kSavePositions.size(); ++i)
        EXPECT_EQ(after[static_cast<std::size_t>(kSavePositions[i] - 1)], kSampleBytes[i])
            << "position " << kSavePositions[i];
    for (std::size_t offset = 0; offset < size; ++offset) {
        const bool stored = std::find(kSavePositions.begin(), kSavePositions.end(),
                                      static_cast<int>(offset + 1)) != kSavePositions.end();
        if (!stored) {
            EXPECT_EQ(after[offset], original[offset]) << "position " << offset + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileSizeTest, ::testing::Values(0, 110, 143, 300),
                         [](const auto& testCase) {
                             return std::to_string(testCase.param) + "Bytes";
                         });

TEST(SaveFileOpen, CreatesAMissingFileEmptyAndACloseWritesNothing) {
    TempDir dir;
    InDirectory in(dir.path);
    const mode_t previousMask = umask(027);
    save::SaveFile file;
    save::SaveRecord record;
    save::OpenSaveFile(file);
    umask(previousMask);
    save::LoadSaveRecord(file, record);
    save::CloseSaveFile(file);
    save::CloseSaveFile(file);  // a second close, as the program's end makes, does nothing

    EXPECT_EQ(Flatten(record), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}));
    struct stat info = {};
    ASSERT_EQ(stat("quorv2.sav", &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(file.handle, save::kNoFile);
}

TEST(SaveFileOpen, FindsTheUpperCaseNameAndCreatesNoOther) {
    TempDir dir;
    InDirectory in(dir.path);
    WriteBytes("QUORV2.SAV", SaveBytes(143, AtSavePositions(kFileBytes)));

    EXPECT_EQ(Flatten(LoadAndClose()),
              (std::vector<int>{9, 10, 11, 12, 6, 5, 4, 3, 21, 22, 23, 24, 25, 26, 27, 28}));
    StoreAndClose(SampleRecord());
    EXPECT_EQ(ReadBytes("QUORV2.SAV"), SaveBytes(143, AtSavePositions(kSampleBytes)));
    EXPECT_FALSE(testsupport::Exists("quorv2.sav"));
}

// With `create` off, a folder without a save is 53, and nothing is created.
TEST(SaveFileOpen, CreatesNothingWhenToldNot) {
    TempDir dir;
    InDirectory in(dir.path);
    save::SaveFile file;
    file.create = false;
    EXPECT_EQ(CodeOf([&] { save::OpenSaveFile(file); }), errors::kFileNotFound);
    save::CloseSaveFile(file);
    EXPECT_FALSE(testsupport::Exists("quorv2.sav"));
    EXPECT_FALSE(testsupport::Exists("QUORV2.SAV"));
}

// A store of some values writes their bytes alone: the others keep the file's bytes, also
// where the record holds another value for them (a byte above the load's clamp).
TEST(SaveFileStore, WritesOnlyTheValuesAskedFor) {
    TempDir dir;
    InDirectory in(dir.path);
    constexpr SixteenBytes kAbove = {200, 16, 3, 255, 100, 8, 2, 7, 0, 1, 2, 3, 4, 5, 6, 255};
    const Bytes before = SaveBytes(120, AtSavePositions(kAbove, 120));
    WriteBytes("quorv2.sav", before);
    save::SaveFile file;
    file.backup = false;
    save::SaveRecord record;
    save::OpenSaveFile(file);
    save::LoadSaveRecord(file, record);
    record.partySlot[1] = 3;       // value 5
    record.characterLevel[7] = 9;  // value 15, past the file's end
    save::ValueSet which;
    which.set(5);
    which.set(15);
    save::StoreSaveRecord(file, record, which);
    save::CloseSaveFile(file);
    Bytes expected = before;
    expected[117 - 1] = 3;
    expected.resize(143, 0);
    expected[143 - 1] = 8;
    EXPECT_EQ(ReadBytes("quorv2.sav"), expected);
}

// Whatever the frame could not open for a closed standard stream, the save file takes
// none of their places.
TEST(SaveFileOpen, NeverTakesAStandardDescriptor) {
    TempDir dir;
    InDirectory in(dir.path);
    WriteBytes("quorv2.sav", SaveBytes(150, {}));
    const int input = dup(0);
    ASSERT_GE(input, 0);
    close(0);
    save::SaveFile file;
    save::OpenSaveFile(file);
    const auto fd = file.handle;
    const bool zeroLeftFree = fcntl(0, F_GETFD) < 0;
    save::CloseSaveFile(file);
    dup2(input, 0);
    close(input);
    EXPECT_GT(fd, 2);
    EXPECT_TRUE(zeroLeftFree);
}

TEST(SaveFileErrors, ADirectoryOfThatNameIsAnAccessError) {
    TempDir dir;
    InDirectory in(dir.path);
    ASSERT_EQ(mkdir("quorv2.sav", 0755), 0);
    save::SaveFile file;
    EXPECT_EQ(CodeOf([&] { save::OpenSaveFile(file); }), 75);
    EXPECT_EQ(file.handle, save::kNoFile);
}

// Runs `body` in a child process, as the unprivileged user when the test runs as root
// (root ignores file modes), and returns its exit status; 255 when the switch failed.
int InUnprivilegedChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) {
        if (!testsupport::BecomeNobody()) _exit(255);
        _exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(SaveFileErrors, AReadOnlyFileLoadsAndFailsAtTheFirstWrite) {
    TempDir dir;
    InDirectory in(dir.path);
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    const Bytes original = SaveBytes(150, AtSavePositions(kFileBytes));
    WriteBytes("quorv2.sav", original);
    ASSERT_EQ(chmod("quorv2.sav", 0444), 0);

    // 0: no error at all; 1: the load failed; otherwise the store's error number.
    const int result = InUnprivilegedChild([] {
        save::SaveFile file;
        save::SaveRecord record;
        if (CodeOf([&] {
                save::OpenSaveFile(file);
                save::LoadSaveRecord(file, record);
            }) != 0)
            return 1;
        if (record.itemCount[0] != 9) return 2;
        return CodeOf([&] { save::StoreSaveRecord(file, record); });
    });
    EXPECT_EQ(result, 75);
    EXPECT_EQ(ReadBytes("quorv2.sav"), original);
}

struct GuardCase {
    const char* name;
    bool open;
    bool write;
    std::int32_t position;
    std::int16_t value;
    int code;
};

void PrintTo(const GuardCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class GuardTest : public ::testing::TestWithParam<GuardCase> {};

TEST_P(GuardTest, RaisesWithoutTouchingTheFile) {
    const GuardCase& param = GetParam();
    TempDir dir;
    InDirectory in(dir.path);
    const Bytes original = SaveBytes(143, {});
    WriteBytes("quorv2.sav", original);
    save::SaveFile file;
    if (param.open) save::OpenSaveFile(file);
    EXPECT_EQ(CodeOf([&] {
                  if (param.write)
                      save::WriteSaveByte(file, param.position, param.value);
                  else
                      save::ReadSaveByte(file, param.position);
              }),
              param.code);
    save::CloseSaveFile(file);
    EXPECT_EQ(ReadBytes("quorv2.sav"), original);
}

INSTANTIATE_TEST_SUITE_P(Misuse, GuardTest,
                         ::testing::Values(GuardCase{"ReadWhileClosed", false, false, 101, 0, 52},
                                           GuardCase{"WriteWhileClosed", false, true, 101, 1, 52},
                                           GuardCase{"ReadPositionZero", true, false, 0, 0, 63},
                                           GuardCase{"WritePositionZero", true, true, 0, 1, 63},
                                           GuardCase{"WriteNegativePosition", true, true, -5, 1,
                                                     63},
                                           GuardCase{"WriteValue256", true, true, 101, 256, 5},
                                           GuardCase{"WriteValueMinus1", true, true, 101, -1, 5}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
