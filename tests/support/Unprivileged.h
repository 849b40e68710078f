#pragma once
// Root may open and write anything, so a refusal is tried as nobody, in a child process.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace veltro::test {

// Runs body in a child process and returns what it says went wrong there ("" for nothing),
// with a note when the child did not end normally.
inline std::string FailuresInChildProcess(const std::function<std::string()>& body) {
    int report[2];
    if (::pipe(report) != 0) {
        return "no pipe for the child's report";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(report[0]);
        const std::string failures = body();
        [[maybe_unused]] const auto n = ::write(report[1], failures.data(), failures.size());
        ::_exit(0);
    }
    ::close(report[1]);
    std::string failures;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) {
        failures.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        failures += "\nthe child process did not end normally";
    }
    return failures;
}

// In a child process: gives up root where it has it. false when that failed.
inline bool BecomeNobody() {
    return ::geteuid() != 0 || (::setgid(65534) == 0 && ::setuid(65534) == 0);
}

// Runs one function of this test program again as nobody, in a program of its own: a forked
// copy of a program with threads has only the thread that forked, so whatever waits there for
// another (Qt's pooled threads, a reader thread) would wait for ever. Its output when it
// failed; empty when it passed.
inline std::string FailuresOfTestFunctionAsNobody(const char* function) {
    int report[2];
    if (::pipe(report) != 0) {
        return "no pipe for the child's report";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(report[1], STDOUT_FILENO);
        ::dup2(report[1], STDERR_FILENO);
        ::close(report[0]);
        ::close(report[1]);
        if (BecomeNobody()) {
            ::execl("/proc/self/exe", "test-as-nobody", function, static_cast<char*>(nullptr));
        }
        ::_exit(127);
    }
    ::close(report[1]);
    std::string output;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(report[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
        WEXITSTATUS(status) == 0) {
        return {};
    }
    return output.empty() ? std::string("the test did not run as nobody") : output;
}

// Runs check in a child that has given up root (where it had it); true when check held there.
inline bool HoldsAsUnprivilegedUser(const std::function<bool()>& check) {
    return FailuresInChildProcess([&]() -> std::string {
               if (!BecomeNobody()) {
                   return "could not become nobody";
               }
               return check() ? "" : "the check failed";
           })
        .empty();
}

}  // namespace veltro::test
