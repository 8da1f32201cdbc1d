/*
 * Forks a child that puts files on its three standard streams and execs the program, while the
 * parent waits and collects times, status and output size. Whatever fails, `ok` stays false, and
 * fields not yet reached keep their defaults.
 */
#include "bench/batch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "bench/pty_session.h"

namespace bench {
namespace {

double Ms(const timeval& time) {
    // 1 s and 250000 us give 1250.0 ms.
    return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_usec) / 1000.0;
}

}  // namespace

BatchRun RunBatch(const std::string& program, const std::vector<std::string>& args,
                  const std::string& directory, const std::string& inputPath,
                  const std::string& outputPath, const std::string& errorPath) {
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    // Built before the fork, so the child need not build it between fork and exec.
    const std::vector<char*> argv = PointersTo(argStrings);

    BatchRun run;
    const Clock::time_point started = Clock::now();
    const pid_t pid = fork();
    if (pid < 0) return run;
    if (pid == 0) {
        setsid();  // no controlling terminal: /dev/tty cannot be opened
        const int input = open(inputPath.c_str(), O_RDONLY);
        const int output = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int error = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The files are opened before chdir, so relative ones resolve against the caller's
        // directory; a relative `program` resolves against `directory`. _exit skips the exit
        // handlers and stdio buffers inherited from the parent.
        if (input < 0 || output < 0 || error < 0 || chdir(directory.c_str()) != 0) _exit(126);
        dup2(input, 0);
        dup2(output, 1);
        dup2(error, 2);
        close(input);
        close(output);
        close(error);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    pid_t got = 0;
    do {
        got = wait4(pid, &status, 0, &usage);
    } while (got < 0 && errno == EINTR);
    run.wallMs = MsBetween(started, Clock::now());
    // Here `status` is still -1, though the wall time is set.
    if (got != pid) return run;
    run.status = status;
    run.cpuMs = Ms(usage.ru_utime) + Ms(usage.ru_stime);
    struct stat output = {};
    if (stat(outputPath.c_str(), &output) == 0)
        run.outputBytes = static_cast<std::size_t>(output.st_size);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace bench
