#pragma once

#include <fstream>
#include <string>

// The process's peak resident memory (Linux's VmHWM) for the benchmarks. Writing 5 to clear_refs
// starts a new peak, so one case is measured without the cases before it.
namespace torvelin::bench
{

inline void resetPeakResident()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
}

// In MB since the last reset.
inline double peakResidentMB()
{
    std::ifstream status ("/proc/self/status");
    for (std::string line; std::getline (status, line);)
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;
    return 0.0;
}

} // namespace torvelin::bench
