/*
 * Forks a child that puts files in place of its three standard streams, drops every other
 * descriptor, moves to the folder and becomes the program, while the parent waits and reduces the
 * wait status to one number.
 */
#include "tests/support/run_with_files.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

int RunWithFiles(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& folder, const std::string& in, const std::string& out,
                 const std::string& err) {
    const pid_t child = fork();
    if (child == 0) {
        const int inFd = open(in.c_str(), O_RDONLY);
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The files are opened before chdir, so relative stream paths start from the caller's
        // folder, but a relative `program` starts from `folder`.
        if (inFd < 0 || outFd < 0 || errFd < 0 || dup2(inFd, 0) < 0 || dup2(outFd, 1) < 0 ||
            dup2(errFd, 2) < 0 || chdir(folder.c_str()) != 0)
            _exit(120);
        // Also closes inFd, outFd and errFd, whose copies now sit at 0 to 2.
        close_range(3, ~0u, 0);
        std::vector<char*> argv = {const_cast<char*>(program.c_str())};
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(121);
    }
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status))
        return WEXITSTATUS(status);
    // Reached when fork or waitpid failed, or when a signal ended the child.
    return -1;
}

}  // namespace testsupport
