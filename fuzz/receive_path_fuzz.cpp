// Arbitrary bytes, cut into arbitrary chunks, through the assembler, decoder and send queue.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/ReceivePath.h"

namespace {

class NullView : public veltro::IReportSink {
public:
    void OnReportText(std::u16string_view text) override { log.append(text); }

    std::u16string log;
};

class NullPort : public veltro::IPort {
public:
    void Write(std::span<const std::uint8_t> frame) override {
        // Only the acknowledgement frame is ever sent.
        if (frame.size() != 5 || frame[0] != 0xF1 || frame[2] != 0x06 || frame[4] != 0xF4) {
            std::abort();
        }
    }
    void Purge() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    NullView view;
    NullPort port;
    veltro::CReceivePath path(port, view);
    path.SetLinkUp(input.ConsumeBool());
    while (input.remaining_bytes() > 0) {
        const auto chunkSize = input.ConsumeIntegralInRange<std::size_t>(0, 64);
        const std::vector<std::uint8_t> chunk = input.ConsumeBytes<std::uint8_t>(chunkSize);
        path.OnReceiveData(chunk);
        if (path.Assembler().StartSeen() > 1 || path.UnitFlag() > 1 || path.UnitFlag() < 0) {
            std::abort();
        }
    }
    return 0;
}
