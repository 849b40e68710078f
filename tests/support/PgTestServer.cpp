#include "support/PgTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <libpq-fe.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "clinic/ClinicSchema.h"
#include "clinic/PgConnection.h"

namespace veltro::test {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

// A port nobody listens on just now.
int FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
}

// Runs argv as nobody (where this runs as root) with stdout and stderr to log, and returns its
// process id, -1 when it cannot. The child only makes system calls between fork and exec, so
// other threads of the test cannot leave it stuck on a lock.
pid_t SpawnAsNobody(const std::vector<std::string>& argv, const std::string& log,
                    bool dieWithParent) {
    std::vector<char*> args;
    for (const auto& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const bool root = geteuid() == 0;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child != 0) {
        return child;
    }
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
    }
    if (root && (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 || setuid(kNobody) != 0)) {
        _exit(126);
    }
    // Set after the change of user, which clears it; the parent may have gone meanwhile.
    if (dieWithParent && (prctl(PR_SET_PDEATHSIG, SIGQUIT) != 0 || getppid() != parent)) {
        _exit(125);
    }
    execv(args[0], args.data());
    _exit(127);
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

CPgTestServer::CPgTestServer() = default;

CPgTestServer::~CPgTestServer() {
    Stop(false);
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

bool CPgTestServer::Fail(const std::string& reason) {
    m_reason = reason;
    return false;
}

std::string CPgTestServer::Log() const {
    return ReadText(m_dir + "/server.log");
}

bool CPgTestServer::Start() {
    const std::string initdb = std::string(kPgBin) + "/initdb";
    if (access(initdb.c_str(), X_OK) != 0) {
        return Fail(initdb + " is not installed (scripts/install-deps installs postgresql-15)");
    }
    char name[] = "/tmp/veltro-pg-XXXXXX";
    if (mkdtemp(name) == nullptr) {
        return Fail("no temporary folder");
    }
    m_dir = name;
    if (geteuid() == 0 && chown(m_dir.c_str(), kNobody, kNogroup) != 0) {
        return Fail("cannot hand " + m_dir + " to nobody");
    }
    const pid_t child = SpawnAsNobody(
        {initdb, "-D", m_dir + "/data", "-U", "postgres", "--auth-local=trust",
         "--auth-host=scram-sha-256", "-E", "UTF8", "--locale=C", "--no-sync", "--no-instructions"},
        m_dir + "/initdb.log", false);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return Fail("initdb failed: " + ReadText(m_dir + "/initdb.log"));
    }
    m_passfile = WritePassfile("pgpass", "*", "");
    if (!StartServer()) {
        return false;
    }
    CPgConnection admin;
    if (!admin.Connect(AdminConninfo(), "veltro-tests") ||
        !admin.Run(std::string("CREATE ROLE veltro_station LOGIN PASSWORD '") + kStationPassword +
                   "'") ||
        !admin.Run(std::string("CREATE ROLE veltro_reader LOGIN PASSWORD '") + kReaderPassword +
                   "'")) {
        return Fail("cannot make the roles: " + admin.Fault().reason);
    }
    return true;
}

bool CPgTestServer::StartServer() {
    // A restart keeps its port: the stations know it.
    const bool restart = m_port != 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!restart) {
            m_port = FreePort();
        }
        const std::string postgres = std::string(kPgBin) + "/postgres";
        // fsync off: the tests stop the server, never the machine.
        const pid_t child =
            SpawnAsNobody({postgres, "-D", m_dir + "/data", "-p", std::to_string(m_port), "-c",
                           "listen_addresses=127.0.0.1", "-c", "unix_socket_directories=" + m_dir,
                           "-c", "fsync=off", "-c", "full_page_writes=off", "-c",
                           "max_connections=40", "-c", "shared_buffers=32MB"},
                          m_dir + "/server.log", true);
        if (child < 0) {
            return Fail("cannot start the server");
        }
        m_pid = child;
        const std::string ping = AdminConninfo() + " connect_timeout=2";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (PQping(ping.c_str()) == PQPING_OK) {
                return true;
            }
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                break;  // another process took the port, most likely: try another
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Stop(false);
    }
    return Fail("the server did not start: " + Log());
}

bool CPgTestServer::Stop(bool fast) {
    if (m_pid <= 0) {
        return true;
    }
    kill(m_pid, fast ? SIGINT : SIGQUIT);
    int status = 0;
    const bool ended = waitpid(m_pid, &status, 0) == m_pid;
    m_pid = -1;
    return ended;
}

std::string CPgTestServer::AdminConninfo(const std::string& database) const {
    return "host=" + m_dir + " port=" + std::to_string(m_port) + " dbname=" + database +
           " user=postgres";
}

std::string CPgTestServer::Conninfo(const std::string& database, const std::string& role,
                                    const std::string& passfile) const {
    return "host=127.0.0.1 port=" + std::to_string(m_port) + " dbname=" + database +
           " user=" + role + " passfile=" + (passfile.empty() ? m_passfile : passfile);
}

std::string CPgTestServer::WritePassfile(const std::string& name, const std::string& role,
                                         const std::string& password) const {
    const std::string path = m_dir + "/" + name;
    std::ofstream out(path, std::ios::trunc);
    if (role == "*") {
        out << "127.0.0.1:*:*:veltro_station:" << kStationPassword << "\n"
            << "127.0.0.1:*:*:veltro_reader:" << kReaderPassword << "\n";
    } else {
        out << "127.0.0.1:*:*:" << role << ":" << password << "\n";
    }
    out.close();
    // libpq ignores a password file others may read.
    chmod(path.c_str(), 0600);
    return path;
}

std::string CPgTestServer::NewClinicDatabase() {
    const std::string name = "clinic" + std::to_string(++m_databases);
    CPgConnection admin;
    if (!admin.Connect(AdminConninfo(), "veltro-tests") || !admin.Run("CREATE DATABASE " + name)) {
        m_reason = "cannot create a database: " + admin.Fault().reason;
        return {};
    }
    CPgConnection clinic;
    std::string error;
    if (!clinic.Connect(AdminConninfo(name), "veltro-tests") ||
        !InitClinicDatabase(clinic, error)) {
        m_reason = "cannot set the database up: " + error + clinic.Fault().reason;
        return {};
    }
    return name;
}

}  // namespace veltro::test
