// saveeditor_bench: start-up, per-key output and latency, idle cost and peak memory of the
// editor on a pseudo-terminal, beside a peer terminal program (hexedit) run the same way,
// and the editor's throughput on redirected streams beside `cat`. Runs alternate (editor,
// peer, editor, peer ...) so that drift in the machine's load falls on both alike. Prints
// one table of medians with [min-max] over the runs. Beside them, in the same rounds: the
// bytes of a value change in each colour form the editor sends (on a terminal type that
// gets it), against the least that form allows; and the editor's peak memory at the main
// menu on a 1000x1000 terminal and with LINES and COLUMNS of 30000, against 80x30.
//
// Usage: saveeditor_bench [--editor PATH] [--peer PATH] [--runs N] [--keys N] [--quiet MS]
//                         [--idle MS]

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/batch.h"
#include "bench/proc_stats.h"
#include "bench/pty_session.h"
#include "bench/terminfo.h"
#include "bench/window_session.h"

namespace bench {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTerm = "xterm-256color";
constexpr int kRows = 30;
constexpr int kColumns = 80;
constexpr std::size_t kSampleSize = 400;
// Offsets in the sample file: ItemCount(1) starts at 8, so that the second ">" of its editor
// turns " 9 " into " 10 " (two digits change); PartySlot(1) starts at 0, "Hero".
constexpr std::size_t kItemCountOffset = 100;
constexpr std::uint8_t kItemCountStart = 8;
constexpr std::size_t kPartySlotOffset = 115;
constexpr int kStartTimeoutMs = 5000;
// A key that draws nothing is known only by this much silence.
constexpr int kKeyTimeoutMs = 1000;
constexpr int kExitTimeoutMs = 5000;

// The colour forms the editor sends, each on a terminal type that gets it; the first is
// the main sessions' own (kTerm).
struct FormRun {
    const char* name;
    const char* term;
    std::vector<std::string> env;
    ColourForm form;
};
const std::vector<FormRun> kForms = {
    {"256 colours", kTerm, {}, ColourForm::Fixed256},
    {"COLORTERM direct", kTerm, {"COLORTERM=truecolor"}, ColourForm::DirectColourTerm},
    {"xterm-direct", "xterm-direct", {}, ColourForm::DirectEntry},
    {"xterm-16color", "xterm-16color", {}, ColourForm::Loaded},
    {"xterm (8)", "xterm", {}, ColourForm::EightColours},
};

// Terminal sizes for the memory check: the editor draws 80x30 whatever the terminal, so
// its peak memory at the main menu must be the same on each (within kSizeMemorySlack).
struct SizeRun {
    const char* name;
    int rows;
    int columns;
    std::vector<std::string> env;
};
const std::vector<SizeRun> kSizes = {
    {"80x30", kRows, kColumns, {}},
    {"1000x1000", 1000, 1000, {}},
    {"LINES=COLUMNS=30000", kRows, kColumns, {"LINES=30000", "COLUMNS=30000"}},
};
constexpr double kSizeMemorySlack = 1.05;

struct Options {
    std::string editor = SAVEEDITOR_BINARY;
    std::string peer = "/usr/bin/hexedit";
    int runs = 10;
    std::size_t keys = 10'000'000;
    int quietMs = 40;
    int idleMs = 3000;
};

struct Stats {
    std::vector<double> values;
    void Add(double value) { values.push_back(value); }
    bool Empty() const { return values.empty(); }
    double Median() const {
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t half = sorted.size() / 2;
        return sorted.size() % 2 == 1 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
    }
    double Min() const { return *std::min_element(values.begin(), values.end()); }
    double Max() const { return *std::max_element(values.begin(), values.end()); }
};

// Everything measured, by name, over all runs.
struct Results {
    Stats editorStartMs, editorStartBytes, peerStartMs, peerStartBytes;
    Stats itemBytes, itemMs, partyBytes, partyMs, redrawBytes, redrawMs, redrawHandledMs;
    Stats levelBytes, levelMs;
    Stats peerRightBytes, peerRightMs, peerDigitBytes, peerDigitMs;
    Stats editorIdleTicks, editorIdleWakeUps, editorIdleBytes, peerIdleTicks, peerIdleWakeUps;
    Stats editorPeakKb, peerPeakKb;
    Stats editKeysPerSecond, editMs, editCopyMs, editOutputBytes;
    Stats mixKeysPerSecond, mixMs, mixCopyMs, mixOutputBytes;
    // By colour form (kForms; [0] is itemBytes and partyBytes) and by size (kSizes).
    std::vector<Stats> formItemBytes = std::vector<Stats>(kForms.size());
    std::vector<Stats> formPartyBytes = std::vector<Stats>(kForms.size());
    std::vector<Stats> sizePeakKb = std::vector<Stats>(kSizes.size());
    // The window, by scale (1 and 2); the idle figures of both scales together.
    std::array<Stats, 2> windowFrameMs, windowPeakKb;
    Stats windowIdleWakeUps, windowIdleTicks, windowThreads;
    // What is seen of the editor's screens, for the notes under the table.
    int itemEditorRuns = 0, partyEditorRuns = 0, levelMenuRuns = 0;
    std::string lastItemBytes, lastPartyBytes, lastRedrawBytes, lastLevelBytes;
    std::vector<std::string> problems;
};

[[noreturn]] void Usage(const char* problem) {
    std::fprintf(stderr,
                 "saveeditor_bench: %s\nusage: saveeditor_bench [--editor PATH] [--peer PATH] "
                 "[--runs N] [--keys N] [--quiet MS] [--idle MS]\n",
                 problem);
    std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (i + 1 >= argc) Usage(("missing value for " + name).c_str());
        const std::string value = argv[++i];
        if (name == "--editor") {
            options.editor = value;
        } else if (name == "--peer") {
            options.peer = value;
        } else if (name == "--runs") {
            options.runs = std::stoi(value);
        } else if (name == "--keys") {
            options.keys = std::stoul(value);
        } else if (name == "--quiet") {
            options.quietMs = std::stoi(value);
        } else if (name == "--idle") {
            options.idleMs = std::stoi(value);
        } else {
            Usage(("unknown option " + name).c_str());
        }
    }
    if (options.runs < 1 || options.keys < 8 || options.quietMs < 1 || options.idleMs < 1)
        Usage("values out of range");
    return options;
}

// Bytes as text: ESC as \e, other control bytes as \xNN.
std::string Visible(std::string_view bytes) {
    std::string text;
    for (char byte : bytes) {
        const auto code = static_cast<unsigned char>(byte);
        if (code == 0x1B) {
            text += "\\e";
        } else if (code < 0x20 || code >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
            text += escaped;
        } else {
            text += byte;
        }
    }
    return text;
}

bool Contains(std::string_view bytes, std::string_view text) {
    return bytes.find(text) != std::string_view::npos;
}

void WriteFile(const fs::path& path, std::string_view bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file) throw std::runtime_error("cannot write " + path.string());
}

// A 400-byte file with every byte value in turn; the editor's start values are set in it.
std::string SampleFile() {
    std::string bytes(kSampleSize, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    bytes[kItemCountOffset] = static_cast<char>(kItemCountStart);
    bytes[kPartySlotOffset] = 0;
    return bytes;
}

// The benchmark's own directory, removed however the run ends.
struct TempRoot {
    fs::path path;
    ~TempRoot() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// A fresh, empty directory for one run.
fs::path FreshDirectory(const fs::path& root, const std::string& name) {
    const fs::path directory = root / name;
    fs::remove_all(directory);
    fs::create_directories(directory);
    return directory;
}

// A measured key: its bytes and its latency, when it drew anything.
void Record(const Burst& burst, Stats& bytes, Stats& ms) {
    bytes.Add(static_cast<double>(burst.bytes.size()));
    if (burst.lastByteMs >= 0) ms.Add(burst.lastByteMs);
}

std::string ExitText(int status) {
    if (status == -1) return "did not exit";
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "wait status " + std::to_string(status);
}

void IdleSample(PtySession& session, const Options& options, Stats& ticks, Stats& wakeUps,
                Stats* idleBytes, Stats& peakKb, std::vector<std::string>& problems,
                const std::string& who) {
    const ProcSample before = SampleProcess(session.Pid());
    const std::string written = session.Idle(options.idleMs);
    const ProcSample after = SampleProcess(session.Pid());
    if (!before.ok || !after.ok) {
        problems.push_back(who + ": /proc could not be read during the idle wait");
        return;
    }
    ticks.Add(static_cast<double>(after.cpuTicks - before.cpuTicks));
    wakeUps.Add(static_cast<double>(after.wakeUps - before.wakeUps));
    if (idleBytes != nullptr) idleBytes->Add(static_cast<double>(written.size()));
    peakKb.Add(static_cast<double>(after.peakKb));
}

// The time from `sent` until the process sleeps again after waking for it: its context
// switches have grown past `before` and it is in state S. -1 when that is not seen in time.
double AsleepAgainMs(pid_t pid, const ProcSample& before, Clock::time_point sent) {
    const Clock::time_point deadline = sent + std::chrono::milliseconds(kKeyTimeoutMs);
    while (Clock::now() < deadline) {
        const ProcSample now = SampleProcess(pid);
        if (now.ok && now.state == 'S' && now.wakeUps > before.wakeUps)
            return MsBetween(sent, Clock::now());
        usleep(20);
    }
    return -1;
}

// The two value editors: the first ">" recolours the label too; the second changes only
// what it must, which is what is measured. The space bar goes back to the main menu. The
// item goes from 9 to 10 at the second ">" (only the digits change), the party slot from
// Pit to Lane (only the name).
void MeasureEditors(PtySession& session, int quiet, Stats& itemBytes, Stats* itemMs,
                    std::string* lastItem, int* itemRuns, Stats& partyBytes, Stats* partyMs,
                    std::string* lastParty, int* partyRuns, std::vector<std::string>& problems,
                    const std::string& who) {
    const auto measure = [&](const char* key, const char* shown, Stats& bytes, Stats* ms,
                             std::string* last, int* runs) {
        const Burst opened = session.SendKey(key, quiet, kKeyTimeoutMs);
        session.SendKey(">", quiet, kKeyTimeoutMs);
        const Burst step = session.SendKey(">", quiet, kKeyTimeoutMs);
        bytes.Add(static_cast<double>(step.bytes.size()));
        if (ms != nullptr && step.lastByteMs >= 0) ms->Add(step.lastByteMs);
        if (last != nullptr) *last = step.bytes;
        if (Contains(opened.bytes, "change")) {
            if (runs != nullptr) ++*runs;
            if (!Contains(step.bytes, shown))
                problems.push_back(who + ": the second \">\" of key " + key + " did not show " +
                                   shown);
        } else {
            problems.push_back(who + ": key " + key + " opened no editor");
        }
        session.SendKey(" ", quiet, kKeyTimeoutMs);
    };
    measure("1", "10", itemBytes, itemMs, lastItem, itemRuns);
    measure("5", "Lane", partyBytes, partyMs, lastParty, partyRuns);
}

// "A" leaves both menus for the exit prompt; "n" ends without writing.
void Quit(PtySession& session, int quiet, std::vector<std::string>& problems,
          const std::string& who) {
    session.SendKey("A", quiet, kKeyTimeoutMs);
    session.SendKey("n", 0, 0);
    const int status = session.WaitExit(kExitTimeoutMs);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        problems.push_back(who + ": " + ExitText(status) + " after A, n");
}

// A short session of the editor on a terminal of its own: its peak memory at the main
// menu, or its bytes for the two value changes.
void RunShortSession(const Options& options, const fs::path& root, PtyOptions pty, Stats* peakKb,
                     Stats* itemBytes, Stats* partyBytes, Results& results,
                     const std::string& who) {
    const fs::path directory = FreshDirectory(root, "short");
    WriteFile(directory / "quorv2.sav", SampleFile());
    pty.workingDirectory = directory.string();
    PtySession session(options.editor, {}, pty);
    const int quiet = options.quietMs;
    const Burst start = session.AwaitStart("select a option", quiet, kStartTimeoutMs);
    if (!start.quiet) {
        results.problems.push_back(who + ": no main menu within the start-up time");
        return;
    }
    if (peakKb != nullptr) {
        const ProcSample sample = SampleProcess(session.Pid());
        if (sample.ok)
            peakKb->Add(static_cast<double>(sample.peakKb));
        else
            results.problems.push_back(who + ": /proc could not be read");
    }
    if (itemBytes != nullptr && partyBytes != nullptr)
        MeasureEditors(session, quiet, *itemBytes, nullptr, nullptr, nullptr, *partyBytes, nullptr,
                       nullptr, nullptr, results.problems, who);
    Quit(session, quiet, results.problems, who);
}

// One session of the editor: start, idle at the main menu, then the measured keys.
void RunEditorSession(const Options& options, const fs::path& root, Results& results) {
    const fs::path directory = FreshDirectory(root, "editor");
    WriteFile(directory / "quorv2.sav", SampleFile());
    PtyOptions pty{kRows, kColumns, kTerm, directory.string(), {}};
    PtySession session(options.editor, {}, pty);
    const int quiet = options.quietMs;

    const Burst start = session.AwaitStart("select a option", quiet, kStartTimeoutMs);
    if (!start.quiet) {
        results.problems.push_back("editor: no main menu within the start-up time (" +
                                   std::to_string(start.bytes.size()) + " bytes)");
        return;
    }
    results.editorStartMs.Add(start.lastByteMs);
    results.editorStartBytes.Add(static_cast<double>(start.bytes.size()));
    IdleSample(session, options, results.editorIdleTicks, results.editorIdleWakeUps,
               &results.editorIdleBytes, results.editorPeakKb, results.problems, "editor");

    MeasureEditors(session, quiet, results.itemBytes, &results.itemMs, &results.lastItemBytes,
                   &results.itemEditorRuns, results.partyBytes, &results.partyMs,
                   &results.lastPartyBytes, &results.partyEditorRuns, results.problems, "editor");

    // A redraw of an unchanged screen may send nothing; its latency is then the time until
    // the editor waits for a key again.
    const ProcSample beforeRedraw = SampleProcess(session.Pid());
    const Clock::time_point redrawSent = session.Write("z");
    const double handledMs = AsleepAgainMs(session.Pid(), beforeRedraw, redrawSent);
    const Burst redraw = session.CollectSince(redrawSent, quiet, kKeyTimeoutMs);
    Record(redraw, results.redrawBytes, results.redrawMs);
    if (handledMs >= 0) results.redrawHandledMs.Add(handledMs);
    results.lastRedrawBytes = redraw.bytes;
    const Burst level = session.SendKey("9", quiet, kKeyTimeoutMs);
    Record(level, results.levelBytes, results.levelMs);
    results.lastLevelBytes = level.bytes;
    // The level menu draws no main menu lines; a main menu redraw would (or draws nothing).
    if (!level.bytes.empty() && !Contains(level.bytes, "Large Potions")) ++results.levelMenuRuns;

    Quit(session, quiet, results.problems, "editor");
}

// One session of the peer on a copy of the same 400-byte file.
void RunPeerSession(const Options& options, const fs::path& root, Results& results) {
    const fs::path directory = FreshDirectory(root, "peer");
    const std::string fileName = "sample.bin";
    WriteFile(directory / fileName, SampleFile());
    PtyOptions pty{kRows, kColumns, kTerm, directory.string(), {}};
    PtySession session(options.peer, {fileName}, pty);
    const int quiet = options.quietMs;

    // The status line, drawn last, names the file.
    const Burst start = session.AwaitStart(fileName, quiet, kStartTimeoutMs);
    if (!start.quiet) {
        results.problems.push_back("peer: no screen within the start-up time");
        return;
    }
    results.peerStartMs.Add(start.lastByteMs);
    results.peerStartBytes.Add(static_cast<double>(start.bytes.size()));
    IdleSample(session, options, results.peerIdleTicks, results.peerIdleWakeUps, nullptr,
               results.peerPeakKb, results.problems, "peer");

    Record(session.SendKey(RightKey(), quiet, kKeyTimeoutMs), results.peerRightBytes,
           results.peerRightMs);
    // The cursor is on a nibble of 0x0B or 0x30; a 7 changes either byte.
    Record(session.SendKey("7", quiet, kKeyTimeoutMs), results.peerDigitBytes, results.peerDigitMs);
    // Ctrl+C leaves without saving.
    session.SendKey("\x03", 0, 0);
    if (session.WaitExit(kExitTimeoutMs) == -1)
        results.problems.push_back("peer: did not exit on Ctrl+C (killed)");
}

// The window at `scale`, on the benchmark's X server.
void RunWindowSession(WindowBench& windowBench, const Options& options, const fs::path& root,
                      int scale, Results& results) {
    const fs::path directory = FreshDirectory(root, "window");
    WriteFile(directory / "quorv2.sav", SampleFile());
    const WindowSample sample =
        windowBench.Run(options.editor, directory.string(), scale, options.idleMs);
    if (!sample.ok) {
        results.problems.push_back("window, scale " + std::to_string(scale) + ": " +
                                   sample.problem);
        return;
    }
    const auto index = static_cast<std::size_t>(scale - 1);
    results.windowFrameMs[index].Add(sample.firstFrameMs);
    results.windowPeakKb[index].Add(static_cast<double>(sample.peakKb));
    results.windowIdleWakeUps.Add(static_cast<double>(sample.idleWakeUps));
    results.windowIdleTicks.Add(static_cast<double>(sample.idleTicks));
    results.windowThreads.Add(static_cast<double>(sample.threads));
}

// The floor for a batch run: cat copying the editor's output into a new file beside it,
// as the editor itself writes one.
double CopyMs(const fs::path& file, const fs::path& directory) {
    const fs::path copy = file.string() + ".copy";
    const BatchRun run = RunBatch("/bin/cat", {file.string()}, directory.string(), "/dev/null",
                                  copy.string(), (directory / "cat.err").string());
    fs::remove(copy);
    return run.ok ? run.wallMs : -1;
}

void RunBatchPair(const Options& options, const fs::path& root, const fs::path& keys,
                  Stats& keysPerSecond, Stats& ms, Stats& copyMs, Stats& outputBytes,
                  Results& results, const std::string& what) {
    const fs::path directory = FreshDirectory(root, "batch");
    WriteFile(directory / "quorv2.sav", SampleFile());
    const fs::path output = root / "batch.out";
    const BatchRun run = RunBatch(options.editor, {}, directory.string(), keys.string(),
                                  output.string(), (directory / "err").string());
    if (!run.ok) {
        results.problems.push_back("batch " + what + ": " + ExitText(run.status));
        return;
    }
    keysPerSecond.Add(static_cast<double>(options.keys) / (run.wallMs / 1000.0));
    ms.Add(run.wallMs);
    outputBytes.Add(static_cast<double>(run.outputBytes));
    const double copy = CopyMs(output, directory);
    if (copy < 0)
        results.problems.push_back("batch " + what + ": cat failed");
    else
        copyMs.Add(copy);
    fs::remove(output);
}

// ---- The table ----

std::string Number(double value) {
    char text[32];
    const double magnitude = value < 0 ? -value : value;
    if (magnitude >= 1e6)
        std::snprintf(text, sizeof text, "%.2fM", value / 1e6);
    else if (magnitude >= 1000 || value == static_cast<double>(static_cast<long>(value)))
        std::snprintf(text, sizeof text, "%.0f", value);
    else if (magnitude >= 10)
        std::snprintf(text, sizeof text, "%.1f", value);
    else
        std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::string Cell(const Stats* stats) {
    if (stats == nullptr) return "";
    if (stats->Empty()) return "n/a";
    std::string cell = Number(stats->Median());
    if (stats->Min() != stats->Max())
        cell += " [" + Number(stats->Min()) + "-" + Number(stats->Max()) + "]";
    return cell;
}

struct Row {
    std::string measure;
    const Stats* editor;
    const Stats* peer;  // the peer's figure or the floor; nullptr: none
    std::string target;
    // Whether the target is met; empty: no target.
    std::function<std::optional<bool>()> met;
};

std::optional<bool> NoVerdict() {
    return std::nullopt;
}

void PrintTable(const std::vector<Row>& rows) {
    std::printf("%-40s %-24s %-24s %-7s %-22s %s\n", "measure", "saveeditor", "peer / floor",
                "ratio", "target", "met");
    std::printf("%s\n", std::string(126, '-').c_str());
    for (const Row& row : rows) {
        std::string ratio;
        if (row.editor != nullptr && row.peer != nullptr && !row.editor->Empty() &&
            !row.peer->Empty() && row.peer->Median() != 0)
            ratio = Number(row.editor->Median() / row.peer->Median());
        std::string met;
        if (row.met) {
            const std::optional<bool> verdict = row.met();
            if (verdict) met = *verdict ? "yes" : "NO";
        }
        std::printf("%-40s %-24s %-24s %-7s %-22s %s\n", row.measure.c_str(),
                    Cell(row.editor).c_str(), Cell(row.peer).c_str(), ratio.c_str(),
                    row.target.c_str(), met.c_str());
    }
}

std::optional<bool> AtMost(const Stats& value, double limit) {
    if (value.Empty()) return std::nullopt;
    return value.Median() <= limit;
}

std::optional<bool> AtMostPeer(const Stats& value, const Stats& peer) {
    if (value.Empty() || peer.Empty()) return std::nullopt;
    return value.Median() <= peer.Median();
}

int Run(const Options& options) {
    if (!LoadTerminfo(kTerm)) {
        std::fprintf(stderr, "saveeditor_bench: no terminfo entry for %s\n", kTerm);
        return 1;
    }
    for (const std::string& program : {options.editor, options.peer}) {
        if (access(program.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "saveeditor_bench: cannot run %s\n", program.c_str());
            return 1;
        }
    }
    Options absolute = options;
    absolute.editor = fs::absolute(options.editor).string();
    absolute.peer = fs::absolute(options.peer).string();

    // The least a terminal can be sent to change the two digits of a number in colour 8 at
    // row 3 (from column 27, after the sign blank at column 26), and a name at column 61:
    // the cursor address, colour 8 in the form the editor sends on that terminal, the text.
    std::vector<std::string> digitsFloors;
    std::vector<std::string> nameFloors;
    std::vector<Stats> itemFloors(kForms.size());
    std::vector<Stats> partyFloors(kForms.size());
    for (std::size_t i = 0; i < kForms.size(); ++i) {
        if (!LoadTerminfo(kForms[i].term)) {
            std::fprintf(stderr, "saveeditor_bench: no terminfo entry for %s\n", kForms[i].term);
            return 1;
        }
        const std::string darkGrey = DarkGrey(kForms[i].form);
        digitsFloors.push_back(CursorAddress(3, 27) + darkGrey + "10");
        nameFloors.push_back(CursorAddress(3, 61) + darkGrey + "Lane");
        itemFloors[i].Add(static_cast<double>(digitsFloors.back().size()));
        partyFloors[i].Add(static_cast<double>(nameFloors.back().size()));
    }
    LoadTerminfo(kTerm);
    const std::string& digitsFloor = digitsFloors[0];
    const std::string& nameFloor = nameFloors[0];
    const Stats& itemFloor = itemFloors[0];
    const Stats& partyFloor = partyFloors[0];

    // In memory where there is a tmpfs: the batch runs write hundreds of megabytes, and
    // disk write-back would then be measured instead of the editor.
    std::string rootTemplate =
        (fs::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    rootTemplate += "/saveeditor-bench-XXXXXX";
    if (mkdtemp(rootTemplate.data()) == nullptr) {
        std::perror("saveeditor_bench: mkdtemp");
        return 1;
    }
    const TempRoot tempRoot{rootTemplate};
    const fs::path& root = tempRoot.path;
    // Two key streams: the edit stream opens ItemCount(1)'s editor and raises it again and
    // again; the mix is a session's: the editors, each left for the main menu, which is
    // drawn again, the level menu and its editor, and a key the main menu does not list.
    // Both then quit without saving.
    const std::size_t keys = options.keys;
    const fs::path editKeys = root / "edit.keys";
    WriteFile(editKeys, "1" + std::string(keys - 4, '>') + " An");
    const fs::path mixKeys = root / "mix.keys";
    const std::string session = "1>>>>>>  5>>>  9 1>>>> 3<< 8>  9 2<<<<  6>>  z 4>>>>>  7<  ";
    std::string mix;
    while (mix.size() < keys - 2)
        mix += session;
    mix.resize(keys - 2);
    WriteFile(mixKeys, mix + "An");

    WindowBench windowBench;
    Results results;
    Results warmUp;  // the first round warms the caches and is thrown away
    std::fprintf(stderr, "saveeditor_bench: %d runs (one warm-up first) of %s and %s\n",
                 options.runs, absolute.editor.c_str(), absolute.peer.c_str());
    for (int run = 0; run <= options.runs; ++run) {
        Results& into = run == 0 ? warmUp : results;
        RunEditorSession(absolute, root, into);
        RunPeerSession(absolute, root, into);
        for (std::size_t i = 1; i < kForms.size(); ++i) {
            PtyOptions pty{kRows, kColumns, kForms[i].term, "", kForms[i].env};
            RunShortSession(absolute, root, pty, nullptr, &into.formItemBytes[i],
                            &into.formPartyBytes[i], into, kForms[i].name);
        }
        for (std::size_t i = 0; i < kSizes.size(); ++i) {
            PtyOptions pty{kSizes[i].rows, kSizes[i].columns, kTerm, "", kSizes[i].env};
            RunShortSession(absolute, root, pty, &into.sizePeakKb[i], nullptr, nullptr, into,
                            std::string("memory ") + kSizes[i].name);
        }
        RunBatchPair(absolute, root, editKeys, into.editKeysPerSecond, into.editMs, into.editCopyMs,
                     into.editOutputBytes, into, "edit keys");
        RunBatchPair(absolute, root, mixKeys, into.mixKeysPerSecond, into.mixMs, into.mixCopyMs,
                     into.mixOutputBytes, into, "session mix");
        for (const int scale : {1, 2})
            RunWindowSession(windowBench, absolute, root, scale, into);
        std::fprintf(stderr, "  round %d of %d done\n", run, options.runs);
    }
    for (const std::string& problem : warmUp.problems)
        results.problems.push_back("warm-up: " + problem);

    const Results& r = results;
    const double idleSeconds = options.idleMs / 1000.0;
    const std::string idle = Number(idleSeconds) + " s";
    auto within = [](const Stats& value, const Stats& floor, double factor) {
        return AtMost(value, floor.Empty() ? -1 : floor.Median() * factor);
    };
    auto enoughKeys = [](const Stats& keysPerSecond) -> std::optional<bool> {
        if (keysPerSecond.Empty()) return std::nullopt;
        return keysPerSecond.Median() >= 25e6;
    };
    std::vector<Row> rows = {
        {"start-up to main menu, ms", &r.editorStartMs, &r.peerStartMs, "ratio <= 1.0",
         [&] { return AtMostPeer(r.editorStartMs, r.peerStartMs); }},
        {"start-up, bytes written", &r.editorStartBytes, &r.peerStartBytes, "", NoVerdict},
        {"item editor, 2nd \">\", bytes", &r.itemBytes, &itemFloor, "<= 2 x floor",
         [&] { return within(r.itemBytes, itemFloor, 2); }},
        {"item editor, 2nd \">\", ms", &r.itemMs, &r.peerDigitMs, "<= peer's hex digit",
         [&] { return AtMostPeer(r.itemMs, r.peerDigitMs); }},
        {"party editor, 2nd \">\", bytes", &r.partyBytes, &partyFloor, "<= 2 x floor",
         [&] { return within(r.partyBytes, partyFloor, 2); }},
        {"party editor, 2nd \">\", ms", &r.partyMs, &r.peerDigitMs, "<= peer's hex digit",
         [&] { return AtMostPeer(r.partyMs, r.peerDigitMs); }},
        {"main menu \"z\" (full redraw), bytes", &r.redrawBytes, nullptr, "", NoVerdict},
        {"main menu \"z\" (full redraw), ms", &r.redrawMs, nullptr, "", NoVerdict},
        {"main menu \"z\", ms until waiting again", &r.redrawHandledMs, nullptr, "", NoVerdict},
        {"main menu \"9\" (level menu), bytes", &r.levelBytes, nullptr, "", NoVerdict},
        {"main menu \"9\" (level menu), ms", &r.levelMs, nullptr, "", NoVerdict},
        {"peer: cursor key Right, bytes", nullptr, &r.peerRightBytes, "", NoVerdict},
        {"peer: cursor key Right, ms", nullptr, &r.peerRightMs, "", NoVerdict},
        {"peer: hex digit changing a byte, bytes", nullptr, &r.peerDigitBytes, "", NoVerdict},
        {"peer: hex digit changing a byte, ms", nullptr, &r.peerDigitMs, "", NoVerdict},
        {"idle " + idle + ": CPU ticks", &r.editorIdleTicks, &r.peerIdleTicks, "0",
         [&] { return AtMost(r.editorIdleTicks, 0); }},
        {"idle " + idle + ": wake-ups", &r.editorIdleWakeUps, &r.peerIdleWakeUps, "0",
         [&] { return AtMost(r.editorIdleWakeUps, 0); }},
        {"idle " + idle + ": bytes written", &r.editorIdleBytes, nullptr, "", NoVerdict},
        {"peak resident memory (VmHWM), kB", &r.editorPeakKb, &r.peerPeakKb, "<= peer's",
         [&] { return AtMostPeer(r.editorPeakKb, r.peerPeakKb); }},
        {"batch edit keys: keys/s", &r.editKeysPerSecond, nullptr, ">= 25M",
         [&] { return enoughKeys(r.editKeysPerSecond); }},
        {"batch edit keys: ms (floor: cat copy)", &r.editMs, &r.editCopyMs, "ratio <= 2",
         [&] { return within(r.editMs, r.editCopyMs, 2); }},
        {"batch edit keys: output bytes", &r.editOutputBytes, nullptr, "", NoVerdict},
        {"batch session mix: keys/s", &r.mixKeysPerSecond, nullptr, "", NoVerdict},
        {"batch session mix: ms (floor: cat copy)", &r.mixMs, &r.mixCopyMs, "ratio <= 2.5",
         [&] { return within(r.mixMs, r.mixCopyMs, 2.5); }},
        {"batch session mix: output bytes", &r.mixOutputBytes, nullptr, "", NoVerdict},
        {"window: fork to main menu shown, ms, x1", &r.windowFrameMs[0], nullptr, "", NoVerdict},
        {"window: fork to main menu shown, ms, x2", &r.windowFrameMs[1], nullptr, "", NoVerdict},
        {"window: peak memory (VmHWM), kB, x1", &r.windowPeakKb[0], nullptr, "", NoVerdict},
        {"window: peak memory (VmHWM), kB, x2", &r.windowPeakKb[1], nullptr, "", NoVerdict},
        {"window: idle " + idle + ": wake-ups", &r.windowIdleWakeUps, nullptr, "0",
         [&] { return AtMost(r.windowIdleWakeUps, 0); }},
        {"window: idle " + idle + ": CPU ticks", &r.windowIdleTicks, nullptr, "0",
         [&] { return AtMost(r.windowIdleTicks, 0); }},
        {"window: threads", &r.windowThreads, nullptr, "1",
         [&] { return AtMost(r.windowThreads, 1); }},
    };

    for (std::size_t i = 1; i < kForms.size(); ++i) {
        const std::string form = std::string(", ") + kForms[i].name;
        rows.push_back({"item 2nd >, bytes" + form, &r.formItemBytes[i], &itemFloors[i],
                        "<= 2 x floor",
                        [&, i] { return within(r.formItemBytes[i], itemFloors[i], 2); }});
        rows.push_back({"party 2nd >, bytes" + form, &r.formPartyBytes[i], &partyFloors[i],
                        "<= 2 x floor",
                        [&, i] { return within(r.formPartyBytes[i], partyFloors[i], 2); }});
    }
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        rows.push_back({std::string("peak kB at menu, ") + kSizes[i].name, &r.sizePeakKb[i],
                        i == 0 ? nullptr : &r.sizePeakKb[0], i == 0 ? "" : "<= 1.05 x 80x30",
                        [&, i]() -> std::optional<bool> {
                            if (i == 0) return std::nullopt;
                            return within(r.sizePeakKb[i], r.sizePeakKb[0], kSizeMemorySlack);
                        }});
    }

    std::printf("saveeditor_bench: %d runs, %s %dx%d, quiet period %d ms, batch %zu keys\n",
                options.runs, kTerm, kColumns, kRows, options.quietMs, keys);
    std::printf("peer: %s on a copy of a %zu-byte file; files in %s\n", absolute.peer.c_str(),
                kSampleSize, root.parent_path().c_str());
    std::printf(
        "latencies: key written to the last byte's arrival (the quiet period not "
        "counted); start-up from the fork\n");
    std::printf(
        "window: --window --scale N on Xvfb 1600x1200x24; shown: its title row drawn on the "
        "X server\n\n");
    PrintTable(rows);
    std::printf("\nfloor, 2 digits in colour 8 at row 3: %zu bytes: %s\n", digitsFloor.size(),
                Visible(digitsFloor).c_str());
    std::printf("floor, name \"Lane\" in colour 8 at row 3: %zu bytes: %s\n", nameFloor.size(),
                Visible(nameFloor).c_str());
    for (std::size_t i = 1; i < kForms.size(); ++i)
        std::printf("floor (%s): %zu bytes: %s\n", kForms[i].name, digitsFloors[i].size(),
                    Visible(digitsFloors[i]).c_str());
    std::printf("last run, item 2nd \">\": %s\n", Visible(r.lastItemBytes).c_str());
    std::printf("last run, party 2nd \">\": %s\n", Visible(r.lastPartyBytes).c_str());
    std::printf("last run, \"z\": %zu bytes%s\n", r.lastRedrawBytes.size(),
                r.lastRedrawBytes.empty() ? " (the screen is unchanged, so nothing is sent)" : "");
    std::printf("screens seen in %d runs: item editor %d, party editor %d, level menu %d\n",
                options.runs, r.itemEditorRuns, r.partyEditorRuns, r.levelMenuRuns);
    for (const std::string& problem : r.problems)
        std::printf("problem: %s\n", problem.c_str());
    return r.problems.empty() ? 0 : 1;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    try {
        return bench::Run(bench::ParseOptions(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "saveeditor_bench: %s\n", error.what());
        return 1;
    }
}
