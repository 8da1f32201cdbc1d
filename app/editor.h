#pragma once
// The editor's flow: one state machine over the five screens. Each screen draws from the
// record, and from one key decides the screen that takes the next key, with its argument;
// one loop waits for the keys and draws what each answer asks. No screen calls another, and
// nothing passes from one screen to the next except the answer itself.

#include "console/console.h"
#include "save/save_file.h"

namespace app {

// Everything the program holds, one instance per run.
struct Program {
    console::Console console;
    save::SaveFile file;
    save::SaveRecord record;
};

// How the exit prompt was answered.
enum class Answer { Store, Discard };

// Enters the screen mode, opens and loads the save file and runs the screens until the
// exit prompt is answered. Left by an exception on a run-time error or the end of input.
Answer RunEditor(Program& program);
// The answer "Y": the record stored into the save, which is then closed. Whoever runs the
// editor decides first what may still end the program once the store has begun.
void StoreEdits(Program& program);

}  // namespace app
