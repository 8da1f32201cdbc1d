#pragma once
// The program run with no terminal: its standard streams are files.

#include <string>
#include <vector>

namespace testsupport {

// Runs `program` with `arguments` in `folder`, standard input read from the file `in`,
// standard output and error written to the files `out` and `err` (made anew), and no
// other descriptor open. Its exit status; -1 when it did not exit normally (120 and 121:
// the child could not set up its streams or start the program).
int RunWithFiles(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& folder, const std::string& in, const std::string& out,
                 const std::string& err);

}  // namespace testsupport
