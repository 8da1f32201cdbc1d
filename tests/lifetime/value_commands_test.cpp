// The value commands of the real program: --get, --set, --export, --import and --dry-run,
// with no terminal. Each case names the save's sixteen bytes before, the arguments and
// standard input, and checks the status, both outputs exactly, the save's bytes after
// and whether a backup was made.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/run_with_files.h"
#include "tests/support/save_layout.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Exists;
using testsupport::ReadBytes;
using testsupport::ReadText;
using testsupport::SixteenBytes;
using testsupport::TempDir;
using testsupport::WriteBytes;
using Bytes = std::vector<std::uint8_t>;

// Every value inside its range and none at an end: items 5, everyone Jude, levels 8.
constexpr SixteenBytes kMiddle = {5, 5, 5, 5, 4, 4, 4, 4, 7, 7, 7, 7, 7, 7, 7, 7};
// Different values: items 3 0 15 7, the party Hero Pit Lane Kyle, levels 1 to 8.
constexpr SixteenBytes kInRange = {3, 0, 15, 7, 0, 1, 2, 3, 0, 1, 2, 3, 4, 5, 6, 7};
// Bytes above the load's clamps (items above 15, party above 7) and levels above 16.
constexpr SixteenBytes kAboveClamps = {200, 16, 3, 255, 100, 8, 2, 7, 0, 1, 2, 3, 4, 5, 6, 255};

constexpr std::size_t kSaveSize = 150;

Bytes SaveOf(const SixteenBytes& values) {
    return testsupport::SaveBytes(kSaveSize, testsupport::AtSavePositions(values));
}

// The documented names, in the screens' order.
const std::array<std::string, 16> kNames = {
    "large-potions", "fairy-tears", "magic-bottles", "fairy-wings", "char-1",     "char-2",
    "char-3",        "char-4",      "level-hero",    "level-pit",   "level-lane", "level-kyle",
    "level-jude",    "level-lee",   "level-lora",    "level-zold"};

const std::string kSeeHelp = "; try 'saveeditor --help'\n";
const std::string kCharacter = "a character's name (Hero, Pit, Lane, Kyle, Jude, Lee, Lora, ZoLD!)";

struct Outcome {
    int status = -1;  // -1: not a normal exit
    std::string out;
    std::string err;
};

// The program in `folder` with `arguments`, `input` as standard input, both outputs to
// files (standard output to `outPath` when given).
Outcome RunProgram(const std::string& folder, const std::vector<std::string>& arguments,
                   const std::string& input, const char* outPath = nullptr) {
    const TempDir streams;
    WriteBytes(streams.File("in"), Bytes(input.begin(), input.end()));
    const std::string out = outPath != nullptr ? outPath : streams.File("out");
    Outcome run;
    run.status = testsupport::RunWithFiles(SAVEEDITOR_BINARY, arguments, folder, streams.File("in"),
                                           out, streams.File("err"));
    if (outPath == nullptr) run.out = ReadText(out);
    run.err = ReadText(streams.File("err"));
    return run;
}

struct ValueCase {
    std::string name;
    std::optional<SixteenBytes> before;  // the save's sixteen bytes; none: no save there
    std::vector<std::string> arguments;
    int status;
    std::string out = "";
    std::string err = "";
    // The bytes written, as (value in screens' order, byte); every other byte stays.
    std::vector<std::pair<std::size_t, std::uint8_t>> written = {};
    std::string input = "";  // standard input
    std::string file = "";   // values.json in the save's folder, when not empty
};

std::vector<std::string> Set(const std::vector<std::string>& settings) {
    std::vector<std::string> arguments;
    for (const std::string& setting : settings) {
        arguments.emplace_back("--set");
        arguments.push_back(setting);
    }
    return arguments;
}

std::string GetAll(const std::vector<std::string>& values) {
    std::string text;
    for (std::size_t i = 0; i < kNames.size(); ++i)
        text += kNames[i] + "=" + values[i] + "\n";
    return text;
}

// Each name at both ends of its range and one past them, from kMiddle.
std::vector<ValueCase> RangeCases() {
    std::vector<ValueCase> cases;
    struct Range {
        int low, high;  // as given to --set
        int offset;     // given minus stored byte: 1 for a level
        std::string words;
    };
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        const Range range = i < 4   ? Range{0, 15, 0, "0 to 15"}
                            : i < 8 ? Range{0, 7, 0, kCharacter + " or 0 to 7"}
                                    : Range{1, 16, 1, "1 to 16"};
        const std::string& name = kNames[i];
        for (const int to : {range.low, range.high}) {
            cases.push_back({name + "=" + std::to_string(to),
                             kMiddle,
                             Set({name + "=" + std::to_string(to)}),
                             0,
                             "",
                             "",
                             {{i, static_cast<std::uint8_t>(to - range.offset)}}});
        }
        for (const int to : {range.low - 1, range.high + 1}) {
            if (to < 0) continue;  // a minus sign is no digit: below
            const std::string given = std::to_string(to);
            cases.push_back({name + "=" + given, kMiddle, Set({name + "=" + given}), 2, "",
                             "saveeditor: --set: " + name + " is " + range.words + ", not '" +
                                 given + "'" + kSeeHelp});
        }
    }
    return cases;
}

const std::string kInRangeJson =
    "{\n"
    "  \"large-potions\": 3,\n"
    "  \"fairy-tears\": 0,\n"
    "  \"magic-bottles\": 15,\n"
    "  \"fairy-wings\": 7,\n"
    "  \"char-1\": \"Hero\",\n"
    "  \"char-2\": \"Pit\",\n"
    "  \"char-3\": \"Lane\",\n"
    "  \"char-4\": \"Kyle\",\n"
    "  \"level-hero\": 1,\n"
    "  \"level-pit\": 2,\n"
    "  \"level-lane\": 3,\n"
    "  \"level-kyle\": 4,\n"
    "  \"level-jude\": 5,\n"
    "  \"level-lee\": 6,\n"
    "  \"level-lora\": 7,\n"
    "  \"level-zold\": 8\n"
    "}\n";

std::vector<ValueCase> GetCases() {
    return {
        {"GetAll",
         kInRange,
         {"--get"},
         0,
         GetAll({"3", "0", "15", "7", "Hero", "Pit", "Lane", "Kyle", "1", "2", "3", "4", "5", "6",
                 "7", "8"})},
        // As the editor shows them after its load: the clamps, and no clamp on levels.
        {"GetAllAboveTheClamps",
         kAboveClamps,
         {"--get"},
         0,
         GetAll({"15", "15", "3", "15", "ZoLD!", "ZoLD!", "Lane", "ZoLD!", "1", "2", "3", "4", "5",
                 "6", "7", "256"})},
        {"GetNamedInTheScreensOrder",
         kInRange,
         {"--get", "level-zold", "char-3", "large-potions", "char-3"},
         0,
         "large-potions=3\nchar-3=Lane\nlevel-zold=8\n"},
        {"GetNamedWithTheSave", kInRange, {"--get", "char-4", "quorv2.sav"}, 0, "char-4=Kyle\n"},
        {"GetUnknownNameBeforeTheSave",
         kInRange,
         {"--get", "potions", "quorv2.sav"},
         2,
         "",
         "saveeditor: --get: no value is named 'potions' (the names come first, then the save)" +
             kSeeHelp},
        // A last argument that is no name is the save.
        {"GetOfAMissingSave",
         kInRange,
         {"--get", "char-1", "potions"},
         53,
         "",
         "saveeditor: potions does not exist; nothing was created\n"},
        // Reading creates nothing.
        {"GetWithoutASave",
         std::nullopt,
         {"--get"},
         53,
         "",
         "saveeditor: quorv2.sav does not exist; nothing was created\n"},
        {"Export", kInRange, {"--export"}, 0, kInRangeJson},
    };
}

std::vector<ValueCase> SetCases() {
    return {
        // A party position by name in any case, without its punctuation, or by number.
        {"PartyByName",
         kMiddle,
         Set({"char-1=Lane", "char-2=zold", "char-3=ZoLD!", "char-4=HERO"}),
         0,
         "",
         "",
         {{4, 2}, {5, 7}, {6, 7}, {7, 0}}},
        {"PartyByNumber", kMiddle, Set({"char-2=6"}), 0, "", "", {{5, 6}}},
        {"PartyByAnUnknownName", kMiddle, Set({"char-2=Bob"}), 2, "",
         "saveeditor: --set: char-2 is " + kCharacter + " or 0 to 7, not 'Bob'" + kSeeHelp},
        // A level as the level menu shows it: the byte is one less.
        {"LevelsAsShown",
         kMiddle,
         Set({"level-hero=1", "level-lora=12"}),
         0,
         "",
         "",
         {{8, 0}, {14, 11}}},
        {"SeveralAtOnce",
         kInRange,
         Set({"large-potions=9", "char-2=Pit", "level-lee=12", "fairy-tears=1"}),
         0,
         "",
         "",
         {{0, 9}, {1, 1}, {13, 11}}},
        // Checked before anything is written: one bad setting and nothing is.
        {"ABadOneAmongGoodOnes", kInRange,
         Set({"large-potions=9", "fairy-tears=16", "level-lee=12"}), 2, "",
         "saveeditor: --set: fairy-tears is 0 to 15, not '16'" + kSeeHelp},
        {"AnUnknownNameAmongGoodOnes", kInRange, Set({"large-potions=9", "potions=1"}), 2, "",
         "saveeditor: --set 'potions=1': no value is named 'potions'" + kSeeHelp},
        {"NoEqualsSign", kInRange, Set({"large-potions"}), 2, "",
         "saveeditor: --set 'large-potions': not NAME=VALUE" + kSeeHelp},
        {"NotADecimalNumber", kInRange, Set({"large-potions=+3"}), 2, "",
         "saveeditor: --set: large-potions is 0 to 15, not '+3'" + kSeeHelp},
        {"EmptyValue", kInRange, Set({"level-pit="}), 2, "",
         "saveeditor: --set: level-pit is 1 to 16, not ''" + kSeeHelp},
        {"ANumberBeyondAnyInteger", kInRange, Set({"level-pit=99999999999999999999"}), 2, "",
         "saveeditor: --set: level-pit is 1 to 16, not '99999999999999999999'" + kSeeHelp},
        {"TheSameNameTwice", kInRange, Set({"char-1=1", "char-1=2"}), 2, "",
         "saveeditor: --set: char-1 is set twice" + kSeeHelp},
        // Only the bytes of values that change are written: the clamped item bytes and
        // party bytes stay as the game wrote them.
        {"OnlyTheChangedBytesAboveTheClamps",
         kAboveClamps,
         Set({"char-1=Pit", "large-potions=15", "char-2=7"}),
         0,
         "",
         "",
         {{4, 1}}},
        // A value set to what it is already changes nothing: no store, no backup.
        {"NothingChanges", kInRange, Set({"large-potions=3", "char-1=Hero"}), 0, "", ""},
        // A level above 16 only as the save holds it.
        {"ALevelAbove16AsTheSaveHoldsIt", kAboveClamps, Set({"level-zold=256"}), 0, "", ""},
        {"ALevelAbove16ThatTheSaveDoesNotHold", kAboveClamps,
         Set({"level-hero=5", "level-zold=255"}), 2, "",
         "saveeditor: --set: level-zold is 1 to 16, not '255'" + kSeeHelp},
        {"ALevelAbove256", kAboveClamps, Set({"level-zold=257"}), 2, "",
         "saveeditor: --set: level-zold is 1 to 16, not '257'" + kSeeHelp},
        // In a folder without a save, --set creates it as the editor does; the file ends
        // with the last byte written.
        {"SetWithoutASave", std::nullopt, Set({"fairy-tears=9"}), 0, "", "", {{1, 9}}},
    };
}

std::vector<ValueCase> DryRunCases() {
    return {
        {"DryRunSet",
         kAboveClamps,
         {"--dry-run", "--set", "char-1=Lane", "--set", "level-hero=16", "--set",
          "large-potions=15"},
         0,
         "char-1: ZoLD! -> Lane\nlevel-hero: 1 -> 16\n"},
        {"DryRunImport",
         kInRange,
         {"--dry-run", "--import", "-"},
         0,
         "fairy-tears: 0 -> 4\nchar-4: Kyle -> Lee\n",
         "",
         {},
         R"({"char-4": "Lee", "fairy-tears": 4, "level-hero": 1})"},
        {"DryRunWithoutASave",
         std::nullopt,
         {"--dry-run", "--set", "char-1=Lane"},
         53,
         "",
         "saveeditor: quorv2.sav does not exist; nothing was created\n"},
        {"DryRunRefused",
         kInRange,
         {"--dry-run", "--set", "char-1=8"},
         2,
         "",
         "saveeditor: --set: char-1 is " + kCharacter + " or 0 to 7, not '8'" + kSeeHelp},
    };
}

std::vector<ValueCase> ImportCases() {
    const auto refused = [](const std::string& name, const std::string& json,
                            const std::string& why) {
        return ValueCase{name, kInRange, {"--import", "-"},
                         2,    "",       "saveeditor: standard input: " + why + "\n",
                         {},   json};
    };
    return {
        {"ImportSome",
         kInRange,
         {"--import", "-"},
         0,
         "",
         "",
         {{3, 2}, {5, 7}, {8, 15}},
         R"({"fairy-wings": 2, "char-2": "ZoLD!", "level-hero": 16, "char-1": 0})"},
        {"ImportPartyByNumberAndName",
         kInRange,
         {"--import", "-"},
         0,
         "",
         "",
         {{4, 5}, {5, 6}},
         R"({"char-1": 5, "char-2": "lora"})"},
        {"ImportFromAFile",
         kInRange,
         {"--import", "values.json"},
         0,
         "",
         "",
         {{0, 12}},
         "",
         R"({"large-potions": 12})"},
        // An endless file is not read to its end.
        {"ImportFromAnEndlessFile",
         kInRange,
         {"--import", "/dev/zero"},
         2,
         "",
         "saveeditor: --import: '/dev/zero' holds more than 1 MiB, far more than an object of "
         "sixteen values\n"},
        {"ImportFromAMissingFile",
         kInRange,
         {"--import", "nothing.json"},
         2,
         "",
         "saveeditor: --import: cannot open 'nothing.json': No such file or directory\n"},
        refused("ImportTruncated", R"({"large-potions": 3, "char-1")",
                "not JSON: parse error at line 1, column 30: syntax error while parsing object "
                "separator - unexpected end of input; expected ':'"),
        refused("ImportEmpty", "",
                "not JSON: parse error at line 1, column 1: syntax error while parsing value - "
                "unexpected end of input; expected '[', '{', or a literal"),
        refused("ImportNotAnObject", "[3, 0, 15]",
                R"(not one JSON object of values ({"NAME": VALUE, ...}))"),
        refused("ImportUnknownKey", R"({"large-potions": 3, "potions": 1})",
                "no value is named 'potions'"),
        refused("ImportDuplicateKey", R"({"char-1": "Lane", "level-pit": 3, "char-1": "Pit"})",
                "'char-1' is named twice"),
        refused("ImportANumberAsAString", R"({"large-potions": "3"})",
                R"(large-potions is 0 to 15, not "3")"),
        refused("ImportAFraction", R"({"level-lee": 3.0})", "level-lee is 1 to 16, not 3.0"),
        refused("ImportABoolean", R"({"fairy-tears": true})", "fairy-tears is 0 to 15, not true"),
        refused("ImportNull", R"({"char-3": null})",
                "char-3 is " + kCharacter + " or 0 to 7, not null"),
        refused("ImportAnObject", R"({"level-zold": {"level": 3}})",
                R"(level-zold is 1 to 16, not {"level":3})"),
        refused("ImportNegative", R"({"magic-bottles": -1})", "magic-bottles is 0 to 15, not -1"),
        refused("ImportOutOfRangeAmongGoodOnes", R"({"large-potions": 9, "char-4": 8})",
                "char-4 is " + kCharacter + " or 0 to 7, not 8"),
        refused("ImportALevelAbove16", R"({"level-lora": 17})", "level-lora is 1 to 16, not 17"),
        // A control character in a key reaches the terminal as a number.
        refused("ImportAControlCharacterInAKey", "{\"\\u001b[2J\": 1}",
                "no value is named '\\x1b[2J'"),
    };
}

std::vector<ValueCase> AllCases() {
    std::vector<ValueCase> all;
    for (auto* group : {RangeCases, GetCases, SetCases, DryRunCases, ImportCases})
        for (ValueCase& c : group())
            all.push_back(std::move(c));
    return all;
}

void PrintTo(const ValueCase& c, std::ostream* out) {
    *out << c.name;
}

class ValueCommandTest : public ::testing::TestWithParam<ValueCase> {};

TEST_P(ValueCommandTest, OutputStatusAndBytes) {
    const ValueCase& c = GetParam();
    const TempDir dir;
    const std::string save = dir.File("quorv2.sav");
    Bytes expected;
    if (c.before) {
        WriteBytes(save, SaveOf(*c.before));
        expected = SaveOf(*c.before);
    }
    if (!c.file.empty()) WriteBytes(dir.File("values.json"), Bytes(c.file.begin(), c.file.end()));
    const Bytes original = expected;
    for (const auto& [value, byte] : c.written) {
        const auto offset = static_cast<std::size_t>(testsupport::kSavePositions[value] - 1);
        if (expected.size() <= offset) expected.resize(offset + 1, 0);
        expected[offset] = byte;
    }

    const Outcome run = RunProgram(dir.path, c.arguments, c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    // A save is there only if it was, or a store made it.
    ASSERT_EQ(Exists(save), c.before.has_value() || !c.written.empty());
    EXPECT_EQ(ReadBytes(save), expected);
    // A backup of the save as it was, made only by a store.
    EXPECT_EQ(Exists(dir.File("quorv2.bak")), !c.written.empty());
    if (!c.written.empty()) {
        EXPECT_EQ(ReadBytes(dir.File("quorv2.bak")), original);
    }
}

INSTANTIATE_TEST_SUITE_P(Invocations, ValueCommandTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& testCase) {
                             std::string name;
                             for (const char c : testCase.param.name)
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// What --export writes, --import takes back onto the same save without changing a byte:
// also where the save's bytes lie above the load's clamps or its levels above 16.
TEST(ValueCommands, ExportThenImportChangesNoByte) {
    for (const SixteenBytes& values : {kInRange, kAboveClamps, kMiddle}) {
        const TempDir dir;
        const Bytes save = SaveOf(values);
        WriteBytes(dir.File("quorv2.sav"), save);
        const Outcome exported = RunProgram(dir.path, {"--export"}, "");
        ASSERT_EQ(exported.status, 0) << exported.err;
        const Outcome imported = RunProgram(dir.path, {"--import", "-"}, exported.out);
        EXPECT_EQ(imported.status, 0) << imported.err;
        EXPECT_EQ(imported.err, "");
        EXPECT_EQ(ReadBytes(dir.File("quorv2.sav")), save);
        EXPECT_FALSE(Exists(dir.File("quorv2.bak")));
    }
}

// --no-backup with --set stores without the backup; the bytes as with it.
TEST(ValueCommands, SetWithoutBackup) {
    const TempDir dir;
    WriteBytes(dir.File("quorv2.sav"), SaveOf(kInRange));
    const Outcome run = RunProgram(dir.path, {"--no-backup", "--set", "char-3=Jude"}, "");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(
        ReadBytes(dir.File("quorv2.sav")),
        testsupport::Stored(SaveOf(kInRange), {3, 0, 15, 7, 0, 1, 4, 3, 0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_FALSE(Exists(dir.File("quorv2.bak")));
}

// The values that cannot be written out end with status 1 and say so; the save is as it was.
TEST(ValueCommands, OutputThatCannotBeWritten) {
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--get"}, {"--export"}}) {
        const TempDir dir;
        WriteBytes(dir.File("quorv2.sav"), SaveOf(kInRange));
        const Outcome run = RunProgram(dir.path, arguments, "", "/dev/full");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err,
                  "saveeditor: cannot write to standard output: No space left on device\n");
        EXPECT_EQ(ReadBytes(dir.File("quorv2.sav")), SaveOf(kInRange));
    }
}

// --import - waits for its input like the editor for keys: an end signal ends it at once,
// with 128 + n, and the save is neither written nor backed up.
TEST(ValueCommands, EndSignalWhileImportWaitsForInput) {
    const TempDir dir;
    WriteBytes(dir.File("quorv2.sav"), SaveOf(kInRange));
    std::array<int, 2> input = {-1, -1};
    ASSERT_EQ(pipe2(input.data(), O_CLOEXEC), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (dup2(input[0], 0) < 0 || chdir(dir.path.c_str()) != 0) _exit(120);
        close_range(3, ~0u, 0);
        execl(SAVEEDITOR_BINARY, SAVEEDITOR_BINARY, "--import", "-", static_cast<char*>(nullptr));
        _exit(121);
    }
    close(input[0]);
    // Half an object, and the writer stays: the program waits for the rest.
    const std::string half = R"({"large-potions": 9,)";
    ASSERT_EQ(write(input[1], half.data(), half.size()), static_cast<ssize_t>(half.size()));
    timespec pause{0, 300'000'000};
    nanosleep(&pause, nullptr);
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(input[1]);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
    EXPECT_EQ(ReadBytes(dir.File("quorv2.sav")), SaveOf(kInRange));
    EXPECT_FALSE(Exists(dir.File("quorv2.bak")));
}

}  // namespace
