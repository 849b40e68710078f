#pragma once
// Writes text to a descriptor (the recorder's stdout) on a thread of its own, from a buffer that
// grows as it must, so that a reader who stops reading never holds up the recorder's loop:
// acknowledgements and signals go on whatever stdout does.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string_view>
#include <thread>

namespace veltro {

class COutputPump {
public:
    explicit COutputPump(int fd);
    // Waits for nothing: a writer still blocked is left to the end of the process.
    ~COutputPump();
    COutputPump(const COutputPump&) = delete;
    COutputPump& operator=(const COutputPump&) = delete;

    // Any amount; returns at once.
    void Write(std::string_view text);

    struct Result {
        std::size_t unwritten = 0;  // bytes the descriptor never took
        int error = 0;              // errno of a failed write (EPIPE: nobody reads); 0 if none
    };
    // Gives the reader until `timeout` to take what is buffered, then stops the pump.
    Result Finish(std::chrono::milliseconds timeout);

private:
    struct Shared;
    // The writer thread's body.
    static void Pump(const std::shared_ptr<Shared>& shared);
    // Shared with the writer thread, which may outlive this object while blocked in write().
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

}  // namespace veltro
