#pragma once
// How the simulated device behaves: its default rhythm and the scenario switches used by tests
// and demonstrations.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devsim/ScriptStep.h"

namespace veltro {

struct SimulatorOptions {
    using Ms = std::chrono::milliseconds;

    Ms keepAlivePeriod{1000};
    // Keep-alives stop this long after the start; Ms{0} sends none at all.
    std::optional<Ms> stopKeepAlivesAfter;

    // Measurement records made up from the clock and a random grip, three trials a hand, then
    // the statistics of the series. Off while a script is played unless asked for.
    bool generateRecords = true;
    Ms measurementPeriod{3000};
    int unit = 1;            // 1 = kg, 0 = lb
    std::uint32_t seed = 0;  // 0: taken from the clock

    // Written once, as given; see ScriptStep for the format.
    std::vector<ScriptStep> script;

    // An unacknowledged record goes out again after this long, at most maxResends times.
    std::optional<Ms> resendAfter;
    int maxResends = 3;

    unsigned corruptEvery = 0;      // every Nth record carries a wrong checksum; 0 = none
    std::optional<Ms> noiseEvery;   // a burst of 1 to 4 random bytes this often
    bool backToBack = false;        // a record shares its write with the frame after it
    double floodRate = 0;           // extra measurement records per second; 0 = no flood
    std::optional<Ms> hangUpAfter;  // the line is closed, as when the cable is pulled
    std::optional<Ms> duration;     // the run ends by itself after this long

    // On a pseudo-terminal: stay silent until a monitor opens the port, then begin. Lets a script
    // start only once somebody listens.
    bool startOnOpen = false;

    // A pause after each keep-alive before any other frame: until the monitor's port is seen
    // flushed (on a pseudo-terminal), or at most this long. Off by default, as a real device
    // keeps none; for trying monitors that throw away what follows a keep-alive.
    Ms keepAliveGuard{0};

    // Called on the device thread with a short line for each thing sent or received.
    std::function<void(const std::string&)> onEvent;
};

}  // namespace veltro
