// The web edition's frame on a display of the test's own that types scripted keys: how
// each session ends (the outcome the page is told, the save's bytes, its backup), and the
// end after a run-time error: the report and the prompt on the display, one key waited
// for, the display given back last.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/save_layout.h"
#include "tests/support/temp_dir.h"
#include "web/frame.h"

namespace {

// Keys one at a time, from a script; the text written past the Console, and what was done
// to the display, in order.
class ScriptedDisplay final : public console::Display {
  public:
    explicit ScriptedDisplay(std::string keys) : keys_(std::move(keys)) {}
    ~ScriptedDisplay() override { ::close(readable_); }
    ScriptedDisplay(const ScriptedDisplay&) = delete;
    ScriptedDisplay& operator=(const ScriptedDisplay&) = delete;

    bool Enter() override {
        log += "[enter]";
        return true;
    }
    void Present(const console::Grid& /*grid*/) override {}
    void PlaceCursor(int /*row*/, int /*column*/) override {}
    void WriteDirect(std::string_view text) override { log.append(text); }
    void Restore() override { log += "[restore]"; }
    void RestoreAfterCrash() noexcept override {}
    // Always readable: every wait ends at once with the next key.
    int KeyDescriptor() const override { return readable_; }
    void ReadKeys(console::KeyQueue& keys) override {
        if (next_ == keys_.size()) throw console::EndOfInput{};
        console::Push(keys, console::KeyString::Of(keys_[next_++]));
    }
    void DiscardKeys() override { log += "[discard]"; }

    std::size_t KeysLeft() const { return keys_.size() - next_; }
    std::string log;

  private:
    std::string keys_;
    std::size_t next_ = 0;
    int readable_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
};

// Every one of the sixteen values in its range, so that "Y" writes back what it loaded.
std::vector<std::uint8_t> Save() {
    std::vector<std::pair<int, std::uint8_t>> values = {{101, 3}, {102, 0}, {103, 15}, {104, 7},
                                                        {116, 1}, {117, 2}, {118, 0},  {119, 7}};
    for (int i = 0; i < 8; ++i)
        values.emplace_back(136 + i, static_cast<std::uint8_t>(4 + i));
    return testsupport::SaveBytes(150, values);
}

TEST(WebFrame, EachWayOutTellsThePageWhatHappened) {
    struct Case {
        const char* name;
        const char* keys;
        bool stored;
        std::vector<std::pair<int, std::uint8_t>> written;  // position, new byte
    };
    const std::vector<Case> cases = {
        {"Y after a change", "1> AY", true, {{101, 4}}},
        {"N after a change", "1> AN", false, {}},
        {"the keys ending before the answer", "1> A", false, {}},
    };
    for (const Case& c : cases) {
        const testsupport::TempDir dir;
        testsupport::WriteBytes(dir.File("quorv2.sav"), Save());
        static app::Program program;
        program = app::Program{};
        ScriptedDisplay display(c.keys);
        const web::Outcome outcome = web::RunSession(program, display, dir.path);
        EXPECT_EQ(outcome.error, 0) << c.name;
        EXPECT_EQ(outcome.stored, c.stored) << c.name;
        std::vector<std::uint8_t> expected = Save();
        for (const auto& [position, byte] : c.written)
            expected[static_cast<std::size_t>(position - 1)] = byte;
        EXPECT_EQ(testsupport::ReadBytes(dir.File("quorv2.sav")), expected) << c.name;
        EXPECT_EQ(testsupport::Exists(dir.File("quorv2.bak")), c.stored) << c.name;
        if (c.stored) {
            EXPECT_EQ(testsupport::ReadBytes(dir.File("quorv2.bak")), Save()) << c.name;
        }
        EXPECT_EQ(display.log, "[enter][restore]") << c.name;
    }
}

TEST(WebFrame, AnErrorIsReportedOnTheDisplayAndWaitsForOneKey) {
    const testsupport::TempDir dir;
    static app::Program program;
    program = app::Program{};
    ScriptedDisplay display("xy");
    const web::Outcome outcome = web::RunSession(program, display, dir.File("nosuch.sav"));
    EXPECT_EQ(outcome.error, 53);
    EXPECT_FALSE(outcome.stored);
    EXPECT_EQ(outcome.reason, dir.File("nosuch.sav") + " does not exist; nothing was created");
    // The report at the cursor, the prompt below it, the keys typed before it thrown away,
    // one key press, and the display given back after it.
    EXPECT_TRUE(display.log.starts_with("[enter]\r\nFile not found in module DEDOVIV  at address "))
        << display.log;
    EXPECT_TRUE(display.log.ends_with("\r\nHit any key to return to system[discard]\r\n[restore]"))
        << display.log;
    EXPECT_EQ(display.KeysLeft(), 1U);
    EXPECT_FALSE(testsupport::Exists(dir.File("nosuch.sav")));
}

}  // namespace
