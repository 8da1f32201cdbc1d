// Properties of the save file over many random files and random editing sessions, checked
// against a model of its own: the layout of the sixteen values, their load rules, and what
// each key of the editors does to them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "tests/support/scripted_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace {

// The values as the model sees them, in the file's order.
struct Model {
    std::array<int, 4> items{};   // positions 101..104, loaded as min(byte, 15)
    std::array<int, 4> party{};   // positions 116..119, loaded as min(byte, 7)
    std::array<int, 8> levels{};  // positions 136..143, loaded as byte + 1
};

int ByteAt(const std::vector<std::uint8_t>& file, int position) {
    return position <= static_cast<int>(file.size()) ? file[static_cast<std::size_t>(position - 1)]
                                                     : 0;
}

Model Load(const std::vector<std::uint8_t>& file) {
    Model model;
    for (int i = 0; i < 4; ++i) {
        model.items[static_cast<std::size_t>(i)] = std::min(ByteAt(file, 101 + i), 15);
        model.party[static_cast<std::size_t>(i)] = std::min(ByteAt(file, 116 + i), 7);
    }
    for (int i = 0; i < 8; ++i)
        model.levels[static_cast<std::size_t>(i)] = ByteAt(file, 136 + i) + 1;
    return model;
}

// What "Y" must leave: every byte as before, the file at least 143 bytes long (bytes that
// were never there and are not written read as 0), and the sixteen values in place.
std::vector<std::uint8_t> Stored(std::vector<std::uint8_t> file, const Model& model) {
    if (file.size() < 143) file.resize(143, 0);
    for (std::size_t i = 0; i < 4; ++i) {
        file[100 + i] = static_cast<std::uint8_t>(model.items[i]);
        file[115 + i] = static_cast<std::uint8_t>(model.party[i]);
    }
    for (std::size_t i = 0; i < 8; ++i)
        file[135 + i] = static_cast<std::uint8_t>(model.levels[i] - 1);
    return file;
}

int Step(int value, bool up, int low, int high) {
    if (up) return value + 1 > high ? low : value + 1;
    return value - 1 < low ? high : value - 1;
}

enum class Ending { Yes, No, EndOfKeys };

// A random session: its keys, and the model's values at its end.
struct Session {
    std::string keys;
    Model after;
    Ending ending;
};

class SessionMaker {
  public:
    explicit SessionMaker(std::mt19937& random) : random_(random) {}

    Session Make(Model model) {
        Session session{"", model, Ending::Yes};
        std::string& keys = session.keys;
        const int visits = Pick(0, 6);
        for (int visit = 0; visit < visits; ++visit) {
            if (Pick(0, 4) == 0)
                keys +=
                    Any("z\r\x1B"
                        "0bQ");  // the main menu redraws
            if (Pick(0, 2) == 0) {
                EditLevels(keys, session.after);
            } else {
                EditValue(keys, session.after);
            }
        }
        const int end = Pick(0, 5);
        session.ending = end <= 2 ? Ending::Yes : end <= 4 ? Ending::No : Ending::EndOfKeys;
        if (session.ending == Ending::EndOfKeys) return session;
        keys += Any("Aa");
        for (int i = Pick(0, 2); i > 0; --i)
            keys +=
                Any("\r\x1B"
                    "1zq ");  // ignored
        keys += session.ending == Ending::Yes ? Any("Yy") : Any("Nn");
        return session;
    }

  private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    char Any(std::string_view keys) {
        return keys[static_cast<std::size_t>(Pick(0, static_cast<int>(keys.size()) - 1))];
    }

    // Moves, with keys the editor ignores mixed in; returns once it has pressed the space bar.
    template <typename Apply>
    void Moves(std::string& keys, std::string_view ignored, Apply apply) {
        for (int i = Pick(0, 40); i > 0; --i) {
            if (Pick(0, 5) == 0) {
                keys += Any(ignored);
                continue;
            }
            const char key = Any("<,>.");
            keys += key;
            apply(key == '>' || key == '.');
        }
        keys += ' ';
    }

    void EditValue(std::string& keys, Model& model) {
        const int editor = Pick(0, 7);
        keys += static_cast<char>('1' + editor);
        const auto index = static_cast<std::size_t>(editor % 4);
        Moves(keys, "123456789Aaz\r\x1B", [&](bool up) {
            if (editor < 4) {
                model.items[index] = Step(model.items[index], up, 0, 15);
            } else {
                model.party[index] = Step(model.party[index], up, 0, 7);
            }
        });
    }

    void EditLevels(std::string& keys, Model& model) {
        keys += '9';
        for (int i = Pick(1, 3); i > 0; --i) {
            if (Pick(0, 3) == 0) keys += Any("0bZ\r\x1B");  // the level menu ignores these
            const int character = Pick(0, 7);
            keys += static_cast<char>('1' + character);
            int& level = model.levels[static_cast<std::size_t>(character)];
            Moves(keys, "0123456789Aaz\r", [&](bool up) { level = Step(level, up, 1, 16); });
        }
        keys += '9';
    }

    std::mt19937& random_;
};

std::vector<std::uint8_t> RandomFile(std::mt19937& random) {
    const auto size = std::uniform_int_distribution<std::size_t>(0, 400)(random);
    std::vector<std::uint8_t> file(size);
    // Half the files hold only small values, so that the edits do not always start clamped.
    const int top = std::bernoulli_distribution(0.5)(random) ? 255 : 17;
    std::uniform_int_distribution<int> byte(0, top);
    for (std::uint8_t& b : file)
        b = static_cast<std::uint8_t>(byte(random));
    return file;
}

TEST(SaveProperties, RandomSessionsTouchOnlyTheSixteenBytesAndOnlyOnYes) {
    constexpr unsigned kSeed = 20261222;
    constexpr int kSessions = 3000;
    std::mt19937 random(kSeed);
    SessionMaker maker(random);
    int yes = 0;
    for (int n = 0; n < kSessions; ++n) {
        const std::vector<std::uint8_t> before = RandomFile(random);
        const Session session = maker.Make(Load(before));
        SCOPED_TRACE("session " + std::to_string(n) + " of seed " + std::to_string(kSeed) +
                     ", file of " + std::to_string(before.size()) + " bytes, keys \"" +
                     session.keys + "\"");

        testsupport::TempDir dir;
        testsupport::WriteBytes(dir.File("quorv2.sav"), before);
        const testsupport::ScriptedRun run = testsupport::RunScripted(dir.path, session.keys);
        ASSERT_FALSE(run.error) << "run-time error " << run.error->code;
        ASSERT_EQ(run.finished, session.ending != Ending::EndOfKeys);

        const std::vector<std::uint8_t> after = testsupport::ReadBytes(dir.File("quorv2.sav"));
        if (session.ending == Ending::Yes) {
            ++yes;
            ASSERT_EQ(after, Stored(before, session.after));
        } else {
            ASSERT_EQ(after, before);
        }
    }
    // The generator must have produced every kind of ending in quantity.
    EXPECT_GT(yes, kSessions / 3);
}

// The real program, both streams redirected: the keys from a pipe, run in `dir`, as the
// unprivileged user "nobody" when `unprivileged`. With `terminate`, the pipe is left open
// and the program gets SIGTERM while it waits for more keys. Returns the exit status, or
// 128 + the signal that ended it.
int RunProgram(const std::string& dir, const std::string& keys, bool unprivileged, bool terminate) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (dup2(pipeFds[0], 0) < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 ||
            chdir(dir.c_str()) != 0)
            _exit(126);
        const int program =
            unprivileged ? testsupport::OpenProgramForNobody(SAVEEDITOR_BINARY) : -1;
        if (unprivileged && (program < 0 || !testsupport::BecomeNobody())) _exit(126);
        char* const argv[] = {const_cast<char*>(SAVEEDITOR_BINARY), nullptr};
        if (program >= 0) {
            fexecve(program, argv, environ);
        } else {
            execv(SAVEEDITOR_BINARY, argv);
        }
        _exit(127);
    }
    close(pipeFds[0]);
    [[maybe_unused]] const ssize_t written = write(pipeFds[1], keys.data(), keys.size());
    if (terminate) {
        // Whatever it has taken of the keys by then, the signal ends it.
        usleep(20'000);
        kill(pid, SIGTERM);
    }
    close(pipeFds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The other ways out, through the real program: a run-time error at the store and a
// termination signal leave the file exactly as it was.
TEST(SaveProperties, ErrorsAndSignalsLeaveTheFileAsItWas) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    constexpr unsigned kSeed = 1222;
    std::mt19937 random(kSeed);
    SessionMaker maker(random);
    for (int n = 0; n < 60; ++n) {
        const std::vector<std::uint8_t> before = RandomFile(random);
        // A session left unanswered, so that the end comes from the error or the signal.
        Session session = maker.Make(Load(before));
        while (session.ending != Ending::EndOfKeys)
            session = maker.Make(Load(before));
        const bool terminate = n % 2 == 1;
        if (!terminate) session.keys += "AY";  // a store, refused at its first byte
        SCOPED_TRACE("session " + std::to_string(n) + ", keys \"" + session.keys + "\"");

        testsupport::TempDir dir;
        const std::string save = dir.File("quorv2.sav");
        testsupport::WriteBytes(save, before);
        ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
        ASSERT_EQ(chmod(save.c_str(), terminate ? 0666 : 0444), 0);
        const int status = RunProgram(dir.path, session.keys, !terminate, terminate);
        EXPECT_EQ(status, terminate ? 128 + SIGTERM : 75);
        EXPECT_EQ(testsupport::ReadBytes(save), before);
    }
}

}  // namespace
