#pragma once
// A PostgreSQL 15 server of the test's own: initdb'd in a temporary folder and run as nobody
// (initdb refuses root), listening on a free port of 127.0.0.1 and on a socket in its folder.
// The server is this process's child and dies with it (the parent-death signal), so a test
// that crashes leaves no server behind. Stations log in with passwords, over TCP, from a
// password file of the test's; the administrator over the socket without one.

#include <sys/types.h>

#include <string>

namespace veltro::test {

inline constexpr const char* kPgBin = "/usr/lib/postgresql/15/bin";
inline constexpr const char* kStationPassword = "station-secret";
inline constexpr const char* kReaderPassword = "reader-secret";

class CPgTestServer {
public:
    CPgTestServer();
    ~CPgTestServer();
    CPgTestServer(const CPgTestServer&) = delete;
    CPgTestServer& operator=(const CPgTestServer&) = delete;

    // Makes the cluster and starts it; false with Reason() when it cannot be had here.
    bool Start();
    // fast: a clean shutdown; otherwise as if the machine lost power (SIGQUIT).
    bool Stop(bool fast = true);
    bool Restart() { return Stop() && StartServer(); }
    bool Running() const { return m_pid > 0; }
    const std::string& Reason() const { return m_reason; }

    int Port() const { return m_port; }
    const std::string& Folder() const { return m_dir; }
    // The server's log so far.
    std::string Log() const;

    // A new database set up as veltro-sync --init-database would, its name returned; empty
    // (and Reason()) on failure.
    std::string NewClinicDatabase();

    std::string AdminConninfo(const std::string& database = "postgres") const;
    // The role's connection over TCP; its password comes from passfile, the test's own file
    // unless given.
    std::string Conninfo(const std::string& database, const std::string& role,
                         const std::string& passfile = {}) const;
    // A password file holding one password for role on this server.
    std::string WritePassfile(const std::string& name, const std::string& role,
                              const std::string& password) const;

private:
    bool StartServer();
    bool Fail(const std::string& reason);

    std::string m_dir;
    std::string m_reason;
    std::string m_passfile;
    int m_port = 0;
    pid_t m_pid = -1;
    int m_databases = 0;
};

}  // namespace veltro::test
