#pragma once
// A simulated dynamometer. It plays the device's side of the line in a thread of its own, on a
// pseudo-terminal it creates or on a tty it is given, and counts the acknowledgements it reads.

#include <chrono>
#include <memory>
#include <string>

#include "devsim/SimulatorOptions.h"
#include "devsim/SimulatorReport.h"

namespace veltro {

class CDeviceSimulator {
public:
    explicit CDeviceSimulator(SimulatorOptions options = {});
    ~CDeviceSimulator();  // stops
    CDeviceSimulator(const CDeviceSimulator&) = delete;
    CDeviceSimulator& operator=(const CDeviceSimulator&) = delete;

    // Creates a pseudo-terminal in raw mode and starts the device on it. False, with the reason
    // in error, when it cannot; false also when already started.
    bool StartOnNewPty(std::string& error);
    // Opens an existing tty (raw, 9600 bit/s, 8N1) and starts the device on it.
    bool StartOnTty(const std::string& path, std::string& error);

    // The path the monitor opens, e.g. "/dev/pts/5"; empty before a start.
    std::string SlavePath() const;

    // Reads what the monitor has already written, ends the device thread and closes the line.
    // Safe at any time and more than once.
    void Stop();

    // True once the run has ended by itself (duration, hang-up) or was stopped.
    bool Finished() const;
    // Waits until Finished or the timeout; returns Finished().
    bool WaitFinished(std::chrono::milliseconds timeout) const;

    // A snapshot of what was sent and acknowledged so far; any thread.
    SimulatorReport Report() const;

private:
    class CRun;
    std::unique_ptr<CRun> m_run;
};

}  // namespace veltro
