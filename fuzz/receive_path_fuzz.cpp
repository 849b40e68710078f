// Arbitrary bytes, cut into arbitrary chunks, through the assembler, decoder and send queue.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocol/ReceivePath.h"

namespace {

class NullView : public veltro::IReportView {
public:
    void AppendLogText(std::u16string_view text) override { log.append(text); }
    int UnitFlag() const override { return unitFlag; }
    void SetUnitFlag(int flag) override { unitFlag = flag; }
    void SetWatchdogCounter(std::uint32_t count) override { watchdog = count; }
    void UpdateData(bool) override {}

    std::u16string log;
    int unitFlag = 0;
    std::uint32_t watchdog = 0;
};

class NullPort : public veltro::IPortOps {
public:
    void Write(const std::uint8_t* data, std::uint32_t length) override {
        // Only the acknowledgement frame is ever sent.
        if (length != 5 || data[0] != 0xF1 || data[2] != 0x06 || data[4] != 0xF4) {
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
    path.m_linkUp = input.ConsumeBool() ? 1 : 0;
    while (input.remaining_bytes() > 0) {
        const auto chunkSize = input.ConsumeIntegralInRange<std::size_t>(0, 64);
        const std::vector<std::uint8_t> chunk = input.ConsumeBytes<std::uint8_t>(chunkSize);
        path.OnReceiveData(chunk.data(), static_cast<std::int32_t>(chunk.size()));
        if (path.Assembler().StartSeen() > 1 || view.unitFlag > 1 || view.unitFlag < 0) {
            std::abort();
        }
    }
    return 0;
}
