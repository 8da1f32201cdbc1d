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
#include <utility>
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
        std::ranges::sort(sorted);
        const std::size_t half = sorted.size() / 2;
        return sorted.size() % 2 == 1 ? sorted[half] : (sorted[half - 1] + sorted[half]) / 2;
    }
    double Min() const { return *std::ranges::min_element(values); }
    double Max() const { return *std::ranges::max_element(values); }
};

// A value editor's second ">": its bytes and latency, the bytes of the last run, and the
// runs in which the editor opened.
struct EditorStats {
    Stats bytes, ms;
    std::string last;
    int runs = 0;
};

// A program waiting for a key: its CPU ticks, wake-ups and output meanwhile, then its peak
// memory.
struct IdleStats {
    Stats ticks, wakeUps, bytes, peakKb;
};

// A batch run of the editor, and its floor: cat copying the same output.
struct BatchStats {
    Stats keysPerSecond, ms, copyMs, outputBytes;
};

// Everything measured, by name, over all runs.
struct Results {
    Stats editorStartMs, editorStartBytes, peerStartMs, peerStartBytes;
    EditorStats item, party;
    Stats redrawBytes, redrawMs, redrawHandledMs;
    Stats levelBytes, levelMs;
    Stats peerRightBytes, peerRightMs, peerDigitBytes, peerDigitMs;
    IdleStats editorIdle, peerIdle;
    BatchStats edit, mix;
    // By colour form (kForms; [0] stays empty: item and party are its figures) and by size
    // (kSizes).
    std::vector<EditorStats> formItem = std::vector<EditorStats>(kForms.size());
    std::vector<EditorStats> formParty = std::vector<EditorStats>(kForms.size());
    std::vector<Stats> sizePeakKb = std::vector<Stats>(kSizes.size());
    // The window, by scale (1 and 2); the idle figures of both scales together.
    std::array<Stats, 2> windowFrameMs, windowPeakKb;
    Stats windowIdleWakeUps, windowIdleTicks, windowThreads;
    // What is seen of the editor's screens, for the notes under the table.
    int levelMenuRuns = 0;
    std::string lastRedrawBytes, lastLevelBytes;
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
            std::array<char, 8> escaped{};
            std::snprintf(escaped.data(), escaped.size(), "\\x%02X", code);
            text += escaped.data();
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
    fs::path directory = root / name;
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

void IdleSample(PtySession& session, int idleMs, IdleStats& idle,
                std::vector<std::string>& problems, const std::string& who) {
    const ProcSample before = SampleProcess(session.Pid());
    const std::string written = session.Idle(idleMs);
    const ProcSample after = SampleProcess(session.Pid());
    if (!before.ok || !after.ok) {
        problems.push_back(who + ": /proc could not be read during the idle wait");
        return;
    }
    idle.ticks.Add(static_cast<double>(after.cpuTicks - before.cpuTicks));
    idle.wakeUps.Add(static_cast<double>(after.wakeUps - before.wakeUps));
    idle.bytes.Add(static_cast<double>(written.size()));
    idle.peakKb.Add(static_cast<double>(after.peakKb));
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
void MeasureEditors(PtySession& session, int quiet, EditorStats& item, EditorStats& party,
                    std::vector<std::string>& problems, const std::string& who) {
    const auto measure = [&](const char* key, const char* shown, EditorStats& stats) {
        const Burst opened = session.SendKey(key, quiet, kKeyTimeoutMs);
        session.SendKey(">", quiet, kKeyTimeoutMs);
        const Burst step = session.SendKey(">", quiet, kKeyTimeoutMs);
        Record(step, stats.bytes, stats.ms);
        stats.last = step.bytes;
        if (Contains(opened.bytes, "change")) {
            ++stats.runs;
            if (!Contains(step.bytes, shown))
                problems.push_back(who + ": the second \">\" of key " + key + " did not show " +
                                   shown);
        } else {
            problems.push_back(who + ": key " + key + " opened no editor");
        }
        session.SendKey(" ", quiet, kKeyTimeoutMs);
    };
    measure("1", "10", item);
    measure("5", "Lane", party);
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

// A short session of the editor on a terminal of its own: `measure` at the main menu, then
// the end.
void RunShortSession(const Options& options, const fs::path& root, PtyOptions pty,
                     const std::function<void(PtySession&)>& measure,
                     std::vector<std::string>& problems, const std::string& who) {
    const fs::path directory = FreshDirectory(root, "short");
    WriteFile(directory / "quorv2.sav", SampleFile());
    pty.workingDirectory = directory.string();
    PtySession session(options.editor, {}, pty);
    const Burst start = session.AwaitStart("select a option", options.quietMs, kStartTimeoutMs);
    if (!start.quiet) {
        problems.push_back(who + ": no main menu within the start-up time");
        return;
    }
    measure(session);
    Quit(session, options.quietMs, problems, who);
}

// The peak memory of the editor at its main menu.
void SamplePeak(PtySession& session, Stats& peakKb, std::vector<std::string>& problems,
                const std::string& who) {
    const ProcSample sample = SampleProcess(session.Pid());
    if (sample.ok)
        peakKb.Add(static_cast<double>(sample.peakKb));
    else
        problems.push_back(who + ": /proc could not be read");
}

// After the editors: a redraw of the unchanged main menu and the level menu. The redraw
// may send nothing; its latency is then the time until the editor waits for a key again.
void MeasureMenus(PtySession& session, int quiet, Results& results) {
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
    IdleSample(session, options.idleMs, results.editorIdle, results.problems, "editor");
    MeasureEditors(session, quiet, results.item, results.party, results.problems, "editor");
    MeasureMenus(session, quiet, results);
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
        results.problems.emplace_back("peer: no screen within the start-up time");
        return;
    }
    results.peerStartMs.Add(start.lastByteMs);
    results.peerStartBytes.Add(static_cast<double>(start.bytes.size()));
    IdleSample(session, options.idleMs, results.peerIdle, results.problems, "peer");

    Record(session.SendKey(RightKey(), quiet, kKeyTimeoutMs), results.peerRightBytes,
           results.peerRightMs);
    // The cursor is on a nibble of 0x0B or 0x30; a 7 changes either byte.
    Record(session.SendKey("7", quiet, kKeyTimeoutMs), results.peerDigitBytes, results.peerDigitMs);
    // Ctrl+C leaves without saving.
    session.SendKey("\x03", 0, 0);
    if (session.WaitExit(kExitTimeoutMs) == -1)
        results.problems.emplace_back("peer: did not exit on Ctrl+C (killed)");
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
                  BatchStats& stats, std::vector<std::string>& problems, const std::string& what) {
    const fs::path directory = FreshDirectory(root, "batch");
    WriteFile(directory / "quorv2.sav", SampleFile());
    const fs::path output = root / "batch.out";
    const BatchRun run = RunBatch(options.editor, {}, directory.string(), keys.string(),
                                  output.string(), (directory / "err").string());
    if (!run.ok) {
        problems.push_back("batch " + what + ": " + ExitText(run.status));
        return;
    }
    stats.keysPerSecond.Add(static_cast<double>(options.keys) / (run.wallMs / 1000.0));
    stats.ms.Add(run.wallMs);
    stats.outputBytes.Add(static_cast<double>(run.outputBytes));
    const double copy = CopyMs(output, directory);
    if (copy < 0)
        problems.push_back("batch " + what + ": cat failed");
    else
        stats.copyMs.Add(copy);
    fs::remove(output);
}

// The two key streams of the batch runs, as files in the benchmark's directory.
struct KeyFiles {
    fs::path edit;
    fs::path mix;
};

// The edit stream opens ItemCount(1)'s editor and raises it again and again; the mix is a
// session's: the editors, each left for the main menu, which is drawn again, the level menu
// and its editor, and a key the main menu does not list. Both then quit without saving.
KeyFiles WriteKeyStreams(const fs::path& root, std::size_t keys) {
    KeyFiles files{root / "edit.keys", root / "mix.keys"};
    WriteFile(files.edit, "1" + std::string(keys - 4, '>') + " An");
    const std::string session = "1>>>>>>  5>>>  9 1>>>> 3<< 8>  9 2<<<<  6>>  z 4>>>>>  7<  ";
    std::string mix;
    while (mix.size() < keys - 2)
        mix += session;
    mix.resize(keys - 2);
    WriteFile(files.mix, mix + "An");
    return files;
}

// One round: every session once, the editor's and the peer's in turn first.
void RunRound(const Options& options, const fs::path& root, const KeyFiles& keys,
              WindowBench& windowBench, Results& into) {
    RunEditorSession(options, root, into);
    RunPeerSession(options, root, into);
    for (std::size_t i = 1; i < kForms.size(); ++i) {
        const PtyOptions pty{kRows, kColumns, kForms[i].term, "", kForms[i].env};
        RunShortSession(
            options, root, pty,
            [&](PtySession& session) {
                MeasureEditors(session, options.quietMs, into.formItem[i], into.formParty[i],
                               into.problems, kForms[i].name);
            },
            into.problems, kForms[i].name);
    }
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        const PtyOptions pty{kSizes[i].rows, kSizes[i].columns, kTerm, "", kSizes[i].env};
        const std::string who = std::string("memory ") + kSizes[i].name;
        RunShortSession(
            options, root, pty,
            [&](PtySession& session) {
                SamplePeak(session, into.sizePeakKb[i], into.problems, who);
            },
            into.problems, who);
    }
    RunBatchPair(options, root, keys.edit, into.edit, into.problems, "edit keys");
    RunBatchPair(options, root, keys.mix, into.mix, into.problems, "session mix");
    for (const int scale : {1, 2})
        RunWindowSession(windowBench, options, root, scale, into);
}

// Every round; the first warms the caches and only its problems are kept.
Results RunRounds(const Options& options, const fs::path& root, const KeyFiles& keys) {
    WindowBench windowBench;
    Results results;
    Results warmUp;
    std::fprintf(stderr, "saveeditor_bench: %d runs (one warm-up first) of %s and %s\n",
                 options.runs, options.editor.c_str(), options.peer.c_str());
    for (int run = 0; run <= options.runs; ++run) {
        RunRound(options, root, keys, windowBench, run == 0 ? warmUp : results);
        std::fprintf(stderr, "  round %d of %d done\n", run, options.runs);
    }
    for (const std::string& problem : warmUp.problems)
        results.problems.push_back("warm-up: " + problem);
    return results;
}

// ---- The table ----

std::string Number(double value) {
    std::array<char, 32> text{};
    const double magnitude = value < 0 ? -value : value;
    if (magnitude >= 1e6)
        std::snprintf(text.data(), text.size(), "%.2fM", value / 1e6);
    else if (magnitude >= 1000 || value == static_cast<double>(static_cast<long>(value)))
        std::snprintf(text.data(), text.size(), "%.0f", value);
    else if (magnitude >= 10)
        std::snprintf(text.data(), text.size(), "%.1f", value);
    else
        std::snprintf(text.data(), text.size(), "%.2f", value);
    return text.data();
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

std::optional<bool> Within(const Stats& value, const Stats& floor, double factor) {
    return AtMost(value, floor.Empty() ? -1 : floor.Median() * factor);
}

std::optional<bool> AtLeast(const Stats& value, double limit) {
    if (value.Empty()) return std::nullopt;
    return value.Median() >= limit;
}

// The least a terminal can be sent to change the two digits of a number in colour 8 at row
// 3 (from column 27, after the sign blank at column 26), and a name at column 61: the
// cursor address, colour 8 in the form the editor sends on that terminal, the text. By
// colour form (kForms), as bytes and as their count.
struct Floors {
    std::vector<std::string> digits, names;
    std::vector<Stats> item, party;
};

std::optional<Floors> ColourFloors() {
    Floors floors;
    floors.item.resize(kForms.size());
    floors.party.resize(kForms.size());
    for (std::size_t i = 0; i < kForms.size(); ++i) {
        if (!LoadTerminfo(kForms[i].term)) {
            std::fprintf(stderr, "saveeditor_bench: no terminfo entry for %s\n", kForms[i].term);
            return std::nullopt;
        }
        const std::string darkGrey = DarkGrey(kForms[i].form);
        floors.digits.push_back(CursorAddress(3, 27) + darkGrey + "10");
        floors.names.push_back(CursorAddress(3, 61) + darkGrey + "Lane");
        floors.item[i].Add(static_cast<double>(floors.digits.back().size()));
        floors.party[i].Add(static_cast<double>(floors.names.back().size()));
    }
    LoadTerminfo(kTerm);
    return floors;
}

// The rows of the main sessions on a terminal: the editor's and the peer's.
std::vector<Row> TerminalRows(const Results& r, const Floors& f, const std::string& idle) {
    return {
        {"start-up to main menu, ms", &r.editorStartMs, &r.peerStartMs, "ratio <= 1.0",
         [&r] { return AtMostPeer(r.editorStartMs, r.peerStartMs); }},
        {"start-up, bytes written", &r.editorStartBytes, &r.peerStartBytes, "", NoVerdict},
        {"item editor, 2nd \">\", bytes", &r.item.bytes, &f.item[0], "<= 2 x floor",
         [&r, &f] { return Within(r.item.bytes, f.item[0], 2); }},
        {"item editor, 2nd \">\", ms", &r.item.ms, &r.peerDigitMs, "<= peer's hex digit",
         [&r] { return AtMostPeer(r.item.ms, r.peerDigitMs); }},
        {"party editor, 2nd \">\", bytes", &r.party.bytes, &f.party[0], "<= 2 x floor",
         [&r, &f] { return Within(r.party.bytes, f.party[0], 2); }},
        {"party editor, 2nd \">\", ms", &r.party.ms, &r.peerDigitMs, "<= peer's hex digit",
         [&r] { return AtMostPeer(r.party.ms, r.peerDigitMs); }},
        {"main menu \"z\" (full redraw), bytes", &r.redrawBytes, nullptr, "", NoVerdict},
        {"main menu \"z\" (full redraw), ms", &r.redrawMs, nullptr, "", NoVerdict},
        {"main menu \"z\", ms until waiting again", &r.redrawHandledMs, nullptr, "", NoVerdict},
        {"main menu \"9\" (level menu), bytes", &r.levelBytes, nullptr, "", NoVerdict},
        {"main menu \"9\" (level menu), ms", &r.levelMs, nullptr, "", NoVerdict},
        {"peer: cursor key Right, bytes", nullptr, &r.peerRightBytes, "", NoVerdict},
        {"peer: cursor key Right, ms", nullptr, &r.peerRightMs, "", NoVerdict},
        {"peer: hex digit changing a byte, bytes", nullptr, &r.peerDigitBytes, "", NoVerdict},
        {"peer: hex digit changing a byte, ms", nullptr, &r.peerDigitMs, "", NoVerdict},
        {"idle " + idle + ": CPU ticks", &r.editorIdle.ticks, &r.peerIdle.ticks, "0",
         [&r] { return AtMost(r.editorIdle.ticks, 0); }},
        {"idle " + idle + ": wake-ups", &r.editorIdle.wakeUps, &r.peerIdle.wakeUps, "0",
         [&r] { return AtMost(r.editorIdle.wakeUps, 0); }},
        {"idle " + idle + ": bytes written", &r.editorIdle.bytes, nullptr, "", NoVerdict},
        {"peak resident memory (VmHWM), kB", &r.editorIdle.peakKb, &r.peerIdle.peakKb, "<= peer's",
         [&r] { return AtMostPeer(r.editorIdle.peakKb, r.peerIdle.peakKb); }},
    };
}

// The rows of the batch runs and of the window.
std::vector<Row> BatchAndWindowRows(const Results& r, const std::string& idle) {
    return {
        {"batch edit keys: keys/s", &r.edit.keysPerSecond, nullptr, ">= 25M",
         [&r] { return AtLeast(r.edit.keysPerSecond, 25e6); }},
        {"batch edit keys: ms (floor: cat copy)", &r.edit.ms, &r.edit.copyMs, "ratio <= 2",
         [&r] { return Within(r.edit.ms, r.edit.copyMs, 2); }},
        {"batch edit keys: output bytes", &r.edit.outputBytes, nullptr, "", NoVerdict},
        {"batch session mix: keys/s", &r.mix.keysPerSecond, nullptr, "", NoVerdict},
        {"batch session mix: ms (floor: cat copy)", &r.mix.ms, &r.mix.copyMs, "ratio <= 2.5",
         [&r] { return Within(r.mix.ms, r.mix.copyMs, 2.5); }},
        {"batch session mix: output bytes", &r.mix.outputBytes, nullptr, "", NoVerdict},
        {"window: fork to main menu shown, ms, x1", &r.windowFrameMs[0], nullptr, "<= 25",
         [&r] { return AtMost(r.windowFrameMs[0], 25); }},
        {"window: fork to main menu shown, ms, x2", &r.windowFrameMs[1], nullptr, "", NoVerdict},
        {"window: peak memory (VmHWM), kB, x1", &r.windowPeakKb[0], nullptr, "<= 10240",
         [&r] { return AtMost(r.windowPeakKb[0], 10240); }},
        {"window: peak memory (VmHWM), kB, x2", &r.windowPeakKb[1], nullptr, "", NoVerdict},
        {"window: idle " + idle + ": wake-ups", &r.windowIdleWakeUps, nullptr, "0",
         [&r] { return AtMost(r.windowIdleWakeUps, 0); }},
        {"window: idle " + idle + ": CPU ticks", &r.windowIdleTicks, nullptr, "0",
         [&r] { return AtMost(r.windowIdleTicks, 0); }},
        {"window: threads", &r.windowThreads, nullptr, "1",
         [&r] { return AtMost(r.windowThreads, 1); }},
    };
}

// Every row of the table: the above, then the value changes in each further colour form and
// the peak memory on each terminal size.
std::vector<Row> Rows(const Results& r, const Floors& f, int idleMs) {
    const std::string idle = Number(idleMs / 1000.0) + " s";
    std::vector<Row> rows = TerminalRows(r, f, idle);
    for (Row& row : BatchAndWindowRows(r, idle))
        rows.push_back(std::move(row));
    for (std::size_t i = 1; i < kForms.size(); ++i) {
        const std::string form = std::string(", ") + kForms[i].name;
        rows.push_back({"item 2nd >, bytes" + form, &r.formItem[i].bytes, &f.item[i],
                        "<= 2 x floor",
                        [&r, &f, i] { return Within(r.formItem[i].bytes, f.item[i], 2); }});
        rows.push_back({"party 2nd >, bytes" + form, &r.formParty[i].bytes, &f.party[i],
                        "<= 2 x floor",
                        [&r, &f, i] { return Within(r.formParty[i].bytes, f.party[i], 2); }});
    }
    for (std::size_t i = 0; i < kSizes.size(); ++i) {
        rows.push_back({std::string("peak kB at menu, ") + kSizes[i].name, &r.sizePeakKb[i],
                        i == 0 ? nullptr : &r.sizePeakKb[0], i == 0 ? "" : "<= 1.05 x 80x30",
                        [&r, i]() -> std::optional<bool> {
                            if (i == 0) return std::nullopt;
                            return Within(r.sizePeakKb[i], r.sizePeakKb[0], kSizeMemorySlack);
                        }});
    }
    return rows;
}

// What was run and how, above the table.
void PrintHeader(const Options& options, const fs::path& root) {
    std::printf("saveeditor_bench: %d runs, %s %dx%d, quiet period %d ms, batch %zu keys\n",
                options.runs, kTerm, kColumns, kRows, options.quietMs, options.keys);
    std::printf("peer: %s on a copy of a %zu-byte file; files in %s\n", options.peer.c_str(),
                kSampleSize, root.parent_path().c_str());
    std::printf(
        "latencies: key written to the last byte's arrival (the quiet period not "
        "counted); start-up from the fork\n");
    std::printf(
        "window: --window --scale N on Xvfb 1600x1200x24; shown: its title row drawn on the "
        "X server\n\n");
}

// The floors' bytes, the last run's, the screens seen and the problems, under the table.
void PrintNotes(const Results& r, const Floors& f, int runs) {
    std::printf("\nfloor, 2 digits in colour 8 at row 3: %zu bytes: %s\n", f.digits[0].size(),
                Visible(f.digits[0]).c_str());
    std::printf("floor, name \"Lane\" in colour 8 at row 3: %zu bytes: %s\n", f.names[0].size(),
                Visible(f.names[0]).c_str());
    for (std::size_t i = 1; i < kForms.size(); ++i)
        std::printf("floor (%s): %zu bytes: %s\n", kForms[i].name, f.digits[i].size(),
                    Visible(f.digits[i]).c_str());
    std::printf("last run, item 2nd \">\": %s\n", Visible(r.item.last).c_str());
    std::printf("last run, party 2nd \">\": %s\n", Visible(r.party.last).c_str());
    std::printf("last run, \"z\": %zu bytes%s\n", r.lastRedrawBytes.size(),
                r.lastRedrawBytes.empty() ? " (the screen is unchanged, so nothing is sent)" : "");
    std::printf("screens seen in %d runs: item editor %d, party editor %d, level menu %d\n", runs,
                r.item.runs, r.party.runs, r.levelMenuRuns);
    for (const std::string& problem : r.problems)
        std::printf("problem: %s\n", problem.c_str());
}

// Whether the main terminal type has an entry and both programs can be run.
bool CanRun(const Options& options) {
    if (!LoadTerminfo(kTerm)) {
        std::fprintf(stderr, "saveeditor_bench: no terminfo entry for %s\n", kTerm);
        return false;
    }
    for (const std::string& program : {options.editor, options.peer}) {
        if (access(program.c_str(), X_OK) != 0) {
            std::fprintf(stderr, "saveeditor_bench: cannot run %s\n", program.c_str());
            return false;
        }
    }
    return true;
}

// A fresh directory for the benchmark's files, in memory where there is a tmpfs: the batch
// runs write hundreds of megabytes, and disk write-back would then be measured instead of
// the editor.
std::optional<fs::path> NewRootDirectory() {
    std::string rootTemplate =
        (fs::is_directory("/dev/shm") && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    rootTemplate += "/saveeditor-bench-XXXXXX";
    if (mkdtemp(rootTemplate.data()) == nullptr) {
        std::perror("saveeditor_bench: mkdtemp");
        return std::nullopt;
    }
    return fs::path(rootTemplate);
}

int Run(const Options& options) {
    if (!CanRun(options)) return 1;
    const std::optional<Floors> floors = ColourFloors();
    if (!floors) return 1;
    Options absolute = options;
    absolute.editor = fs::absolute(options.editor).string();
    absolute.peer = fs::absolute(options.peer).string();
    const std::optional<fs::path> made = NewRootDirectory();
    if (!made) return 1;
    const TempRoot tempRoot{*made};
    const KeyFiles keys = WriteKeyStreams(tempRoot.path, options.keys);

    const Results results = RunRounds(absolute, tempRoot.path, keys);
    PrintHeader(absolute, tempRoot.path);
    PrintTable(Rows(results, *floors, options.idleMs));
    PrintNotes(results, *floors, options.runs);
    return results.problems.empty() ? 0 : 1;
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
