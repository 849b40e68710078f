// Line noise between well-formed frames, cut into chunks, through the frame assembler.
//
// Two properties, checked on every input:
// 1. Realignment. After any noise and any frames, every frame that starts at a chunk boundary
//    while the assembler stands idle is decoded, once, as sent. A run of keep-alives, each in its
//    own chunk as the device sends them, brings the assembler back to idle within a bounded
//    number of bytes, whatever came before.
// 2. Chunking never changes the outcome of a stream without noise: the decode attempts of any
//    cut equal those of the whole stream in one chunk, and each frame is decoded once, in order.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "protocol/FrameAssembler.h"
#include "protocol/FrameFormat.h"
#include "protocol/PacketDecoder.h"

namespace {

using veltro::CFrameAssembler;
using veltro::FrameBuffer;
using Bytes = std::vector<std::uint8_t>;

// Misaligned, the assembler resets at the first end byte that ends a chunk once its count has
// reached the expected length (at most 255), after a frame whose length was known (at most 32
// bytes) has run out. A keep-alive carries no start or end byte inside, so no reset falls
// within one: the keep-alive that starts this many bytes into the run finds the assembler idle.
constexpr std::size_t kRealignBytes = 255 + veltro::kFrameBufSize;
constexpr std::size_t kRealignKeepAlives = kRealignBytes / 5 + 2;

void Fail(const char* what) {
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

// A well-formed frame, LEN 1 to 29; the data may hold start and end bytes.
Bytes ConsumeFrame(FuzzedDataProvider& in) {
    static constexpr std::uint8_t kCodes[] = {0x07, 0x27, 0x28, 0x06, 0x27, 0x28, 0x00, 0xF4};
    const std::uint8_t code = in.PickValueInArray(kCodes);
    std::size_t least = 0;
    if (code == 0x27) {
        least = veltro::kMeasurementLayoutLen - 1;
    } else if (code == 0x28) {
        least = veltro::kStatisticsLayoutLen - 1;
    }
    const auto dataLen = in.ConsumeIntegralInRange<std::size_t>(least, veltro::kMaxFrameLen - 1);
    Bytes data = in.ConsumeBytes<std::uint8_t>(dataLen);
    data.resize(dataLen, 0x00);
    return veltro::BuildFrame(code, data);
}

// Cut points inside [0, size): each chosen by the input; `allowed` says where a cut may fall.
template <typename Allowed>
std::vector<std::size_t> ConsumeCuts(FuzzedDataProvider& in, std::size_t size, Allowed allowed) {
    std::vector<std::size_t> cuts;
    std::size_t at = 0;
    while (at < size && in.remaining_bytes() > 0) {
        at += in.ConsumeIntegralInRange<std::size_t>(1, 40);
        if (at < size && allowed(at)) {
            cuts.push_back(at);
        }
    }
    return cuts;
}

struct Tap {
    Tap() : assembler([this](const FrameBuffer& f) { attempts.push_back(f); }) {}

    void Feed(std::span<const std::uint8_t> bytes, const std::vector<std::size_t>& cuts) {
        std::size_t begin = 0;
        for (std::size_t cut : cuts) {
            assembler.OnReceiveData(bytes.subspan(begin, cut - begin));
            begin = cut;
        }
        assembler.OnReceiveData(bytes.subspan(begin));
    }

    std::vector<FrameBuffer> attempts;
    CFrameAssembler assembler;
};

bool DecodedAs(const FrameBuffer& attempt, const Bytes& frame) {
    // The end byte is not stored; everything before it is, from offset 0.
    return std::equal(frame.begin(), frame.end() - 1, attempt.begin()) &&
           (frame[2] != 0x07 && frame[2] != 0x27 && frame[2] != 0x28
                ? true
                : veltro::FrameChecksumMatches(attempt));
}

void CheckRealignment(FuzzedDataProvider& in) {
    Tap tap;
    // Noise, cut anywhere.
    const Bytes noise =
        in.ConsumeBytes<std::uint8_t>(in.ConsumeIntegralInRange<std::size_t>(0, 400));
    tap.Feed(noise, ConsumeCuts(in, noise.size(), [](std::size_t) { return true; }));

    // Frames, each after a chunk boundary, cut inside only where no end byte would end a chunk:
    // misaligned, such a chunk would be a legitimate place for a reset in mid-frame.
    std::vector<Bytes> frames(in.ConsumeIntegralInRange<std::size_t>(0, 8));
    for (Bytes& frame : frames) {
        frame = ConsumeFrame(in);
    }
    const Bytes keepAlive = veltro::BuildFrame(0x07, {});
    std::size_t runBytes = 0;
    for (std::size_t i = 0; i < frames.size() + kRealignKeepAlives; ++i) {
        const bool keepAliveRun = i >= frames.size();
        const Bytes& frame = keepAliveRun ? keepAlive : frames[i];
        const bool idle = tap.assembler.FrameCount() == 0;
        const std::size_t before = tap.attempts.size();
        tap.Feed(frame, ConsumeCuts(in, frame.size(),
                                    [&](std::size_t at) { return frame[at - 1] != 0xF4; }));
        if (keepAliveRun && runBytes >= kRealignBytes && !idle) {
            Fail("keep-alives did not realign the assembler");
        }
        if (idle) {
            if (tap.attempts.size() != before + 1) {
                Fail("a frame that began with the assembler idle was not decoded exactly once");
            }
            if (!DecodedAs(tap.attempts.back(), frame)) {
                Fail("a frame that began with the assembler idle was decoded as other bytes");
            }
            if (tap.assembler.FrameCount() != 0) {
                Fail("the assembler kept bytes after a whole frame");
            }
        }
        if (keepAliveRun) {
            runBytes += frame.size();
        }
    }
}

void CheckChunkingInvariance(FuzzedDataProvider& in) {
    std::vector<Bytes> frames(in.ConsumeIntegralInRange<std::size_t>(1, 12));
    Bytes stream;
    for (Bytes& frame : frames) {
        frame = ConsumeFrame(in);
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    Tap whole;
    whole.Feed(stream, {});
    if (whole.attempts.size() != frames.size()) {
        Fail("a stream of well-formed frames in one chunk did not decode each frame once");
    }
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!DecodedAs(whole.attempts[i], frames[i])) {
            Fail("a frame of a stream in one chunk was decoded as other bytes");
        }
    }
    Tap cut;
    cut.Feed(stream, ConsumeCuts(in, stream.size(), [](std::size_t) { return true; }));
    if (cut.attempts != whole.attempts) {
        Fail("cutting a stream of well-formed frames into chunks changed its decode attempts");
    }
    if (cut.assembler.FrameCount() != 0 || whole.assembler.FrameCount() != 0) {
        Fail("the assembler kept bytes after the last whole frame");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    if (in.ConsumeBool()) {
        CheckRealignment(in);
    } else {
        CheckChunkingInvariance(in);
    }
    return 0;
}
