#pragma once
// Tells a service manager how the recorder is doing, over the datagram socket it names in
// NOTIFY_SOCKET: READY=1 once the port is open and the journal ready, STATUS= lines, the
// watchdog's WATCHDOG=1 pings and STOPPING=1. Does nothing when no manager asked for it.

#include <chrono>
#include <string>
#include <string_view>

#include "common/UniqueFd.h"

namespace veltro {

class CServiceNotifier {
public:
    // From the environment: NOTIFY_SOCKET (a path, or @name for the abstract namespace),
    // WATCHDOG_USEC and WATCHDOG_PID (pings only when it names this process or is unset).
    static CServiceNotifier FromEnvironment();
    CServiceNotifier() = default;
    CServiceNotifier(std::string socketPath, std::chrono::microseconds watchdog);

    bool Active() const { return m_socket.Valid(); }
    // How often to ping: half the manager's watchdog time; 0 when it wants no pings.
    std::chrono::milliseconds PingInterval() const;

    // Each sends one datagram; false when it could not be sent (the manager is not told twice).
    bool Ready(std::string_view status);
    bool Status(std::string_view status);
    bool Ping();
    bool Stopping();

private:
    bool Send(std::string_view message);

    CUniqueFd m_socket;
    std::string m_address;  // as in NOTIFY_SOCKET
    std::chrono::microseconds m_watchdog{0};
};

}  // namespace veltro
