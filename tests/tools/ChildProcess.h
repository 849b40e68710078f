#pragma once
// A program run as a real process with its stdout and stderr captured; reads wait on output
// with a deadline, never on time alone.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/UniqueFd.h"

extern char** environ;

namespace veltro::test {

class CChildProcess {
public:
    explicit CChildProcess(const std::vector<std::string>& argv) {
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        m_out.Reset(out[0]);
        m_err.Reset(err[0]);
        CUniqueFd outWrite(out[1]);
        CUniqueFd errWrite(err[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        std::vector<char*> args;
        for (const auto& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        if (posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }

    ~CChildProcess() {
        if (m_pid > 0 && !m_exited) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    pid_t Pid() const { return m_pid; }
    const std::string& Out() const { return m_outText; }
    const std::string& Err() const { return m_errText; }
    void Signal(int sig) { ::kill(m_pid, sig); }

    // Reads both streams until done() holds, both streams end, or the deadline passes.
    bool ReadUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || (!m_out.Valid() && !m_err.Valid())) {
                return done();
            }
            pollfd fds[2] = {{m_out.Get(), POLLIN, 0}, {m_err.Get(), POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) {
                continue;
            }
            Drain(fds[0], m_out, m_outText);
            Drain(fds[1], m_err, m_errText);
        }
        return true;
    }

    // Waits for the process to end (its streams close first); the exit status, or -1 when it
    // did not end in time or died of a signal.
    int Wait(std::chrono::milliseconds timeout) {
        ReadUntil([] { return false; }, timeout);
        if (m_out.Valid() || m_err.Valid()) {
            return -1;
        }
        int status = 0;
        if (::waitpid(m_pid, &status, 0) != m_pid) {
            return -1;
        }
        m_exited = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static void Drain(const pollfd& p, CUniqueFd& fd, std::string& text) {
        if (p.fd < 0 || (p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            return;
        }
        char buf[4096];
        const ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            fd.Reset();
        }
    }

    pid_t m_pid = -1;
    bool m_exited = false;
    CUniqueFd m_out;
    CUniqueFd m_err;
    std::string m_outText;
    std::string m_errText;
};

}  // namespace veltro::test
