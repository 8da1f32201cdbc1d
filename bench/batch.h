#pragma once
// Runs a program with no terminal at all: a new session with no controlling terminal,
// standard input read from a file and standard output written to one.

#include <string>
#include <vector>

namespace bench {

struct BatchRun {
    bool ok = false;    // started, and exited with status 0
    int status = -1;    // the wait status
    double wallMs = 0;  // from the fork to the child's exit
    double cpuMs = 0;   // the child's user + system time
    std::size_t outputBytes = 0;
};

// Runs `program` with `args` in `directory`, standard input from `inputPath`, standard
// output to `outputPath` (created or truncated) and standard error to `errorPath`.
BatchRun RunBatch(const std::string& program, const std::vector<std::string>& args,
                  const std::string& directory, const std::string& inputPath,
                  const std::string& outputPath, const std::string& errorPath);

}  // namespace bench
