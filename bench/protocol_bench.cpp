// Receive-path throughput: how fast chunks of line bytes become decode attempts and report text.
#include <benchmark/benchmark.h>

#include <random>
#include <span>
#include <string>
#include <vector>

#include "protocol/FrameFormat.h"
#include "protocol/ReceivePath.h"

namespace {

class CountingView : public veltro::IReportSink {
public:
    void OnReportText(std::u16string_view text) override { chars += text.size(); }

    std::size_t chars = 0;
};

class NullPort : public veltro::IPort {
public:
    void Write(std::span<const std::uint8_t>) override { ++writes; }
    void Purge() override {}
    std::size_t writes = 0;
};

// Keep-alives with a few bytes of line noise between them, in receive-sized chunks.
void KeepAlivesAndNoise(benchmark::State& state) {
    std::mt19937 rng(1);
    std::vector<std::uint8_t> stream;
    while (stream.size() < 32768) {
        stream.insert(stream.end(), veltro::kAckFrame.begin(), veltro::kAckFrame.end());
        stream[stream.size() - 3] = 0x07;
        stream[stream.size() - 2] = 0x06;
        for (int i = static_cast<int>(rng() % 4); i > 0; --i) {
            stream.push_back(static_cast<std::uint8_t>(rng()));
        }
    }
    const auto chunk = static_cast<std::size_t>(state.range(0));
    CountingView view;
    NullPort port;
    veltro::CReceivePath path(port, view);
    for (auto _ : state) {
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            const std::size_t n = std::min(chunk, stream.size() - at);
            path.OnReceiveData(std::span(stream).subspan(at, n));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(KeepAlivesAndNoise)->Arg(1)->Arg(64)->Arg(32768);

// Measurement records, each acknowledged and turned into a report line.
void MeasurementRecords(benchmark::State& state) {
    const std::uint8_t data[12] = {5, 0x07, 0xEA, 5, 11, 9, 41, 0, 1, 1, 0x01, 0xF4};
    const auto frame = veltro::BuildFrame(0x27, data);
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < 1000; ++i) {
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    CountingView view;
    NullPort port;
    veltro::CReceivePath path(port, view);
    path.SetLinkUp(true);
    for (auto _ : state) {
        path.OnReceiveData(stream);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 1000));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(MeasurementRecords);

}  // namespace
