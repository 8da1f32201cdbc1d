#pragma once
// What /proc tells about a running process: CPU time, wake-ups and peak memory.

#include <sys/types.h>

namespace bench {

struct ProcSample {
    bool ok = false;
    long cpuTicks = 0;  // utime + stime, in clock ticks (sysconf(_SC_CLK_TCK) a second)
    long wakeUps = 0;   // voluntary + nonvoluntary context switches
    long peakKb = 0;    // VmHWM: the peak resident set
    char state = '?';   // R running, S sleeping...
};

ProcSample SampleProcess(pid_t pid);

}  // namespace bench
