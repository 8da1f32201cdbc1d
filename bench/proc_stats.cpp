#include "bench/proc_stats.h"

#include <fstream>
#include <sstream>
#include <string>

namespace bench {
namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The value of a "Name:   value kB" line of /proc/PID/status; -1 when it is missing.
long StatusField(const std::string& status, const std::string& name) {
    const std::string key = name + ":";
    for (std::size_t at = status.find(key); at != std::string::npos;
         at = status.find(key, at + 1)) {
        if (at != 0 && status[at - 1] != '\n') continue;  // the end of a longer name
        std::istringstream value(status.substr(at + key.size()));
        long number = -1;
        value >> number;
        return number;
    }
    return -1;
}

}  // namespace

ProcSample SampleProcess(pid_t pid) {
    ProcSample sample;
    const std::string base = "/proc/" + std::to_string(pid);
    const std::string stat = ReadAll(base + "/stat");
    // The command name, field 2, may hold blanks and parentheses; fields count on after its
    // last ')'. Field 3 is the state, utime and stime are fields 14 and 15.
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) return sample;
    std::istringstream fields(stat.substr(nameEnd + 1));
    fields >> sample.state;
    std::string field;
    for (int number = 4; number <= 13; ++number)
        fields >> field;
    long utime = 0;
    long stime = 0;
    if (!(fields >> utime >> stime)) return sample;

    const std::string status = ReadAll(base + "/status");
    const long voluntary = StatusField(status, "voluntary_ctxt_switches");
    const long involuntary = StatusField(status, "nonvoluntary_ctxt_switches");
    const long peak = StatusField(status, "VmHWM");
    if (voluntary < 0 || involuntary < 0 || peak < 0) return sample;

    sample.ok = true;
    sample.cpuTicks = utime + stime;
    sample.wakeUps = voluntary + involuntary;
    sample.peakKb = peak;
    return sample;
}

}  // namespace bench
