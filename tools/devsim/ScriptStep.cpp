#include "devsim/ScriptStep.h"

#include <cctype>
#include <charconv>

namespace veltro {

namespace {

constexpr std::chrono::milliseconds kDefaultChunkGap{50};
constexpr std::chrono::milliseconds kDefaultAckWait{10'000};
constexpr long kMaxDelayMs = 3'600'000;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) {
        s.remove_prefix(1);
    }
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) {
        s.remove_suffix(1);
    }
    return s;
}

bool ParseMs(std::string_view s, std::chrono::milliseconds& out) {
    long v = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || v < 0 || v > kMaxDelayMs) {
        return false;
    }
    out = std::chrono::milliseconds(v);
    return true;
}

// Hex bytes separated by blanks; "F1 0D" and "F10D" both work.
bool ParseHex(std::string_view s, std::vector<std::uint8_t>& out, std::string& bad) {
    std::size_t i = 0;
    while (i < s.size()) {
        if (std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) {
            ++i;
        }
        const std::string_view word = s.substr(start, i - start);
        if (word.size() % 2 != 0) {
            bad = std::string(word);
            return false;
        }
        for (std::size_t k = 0; k < word.size(); k += 2) {
            unsigned v = 0;
            const auto [end, ec] = std::from_chars(word.data() + k, word.data() + k + 2, v, 16);
            if (ec != std::errc() || end != word.data() + k + 2) {
                bad = std::string(word);
                return false;
            }
            out.push_back(static_cast<std::uint8_t>(v));
        }
    }
    return true;
}

}  // namespace

ScriptParseResult ParseScript(std::string_view text) {
    ScriptParseResult result;
    std::chrono::milliseconds pendingDelay{0};
    int lineNo = 0;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++lineNo;
        const std::size_t hash = line.find('#');
        line = Trim(line.substr(0, hash));
        if (line.empty()) {
            continue;
        }
        const auto fail = [&](const std::string& why) {
            result.steps.clear();
            result.error = "line " + std::to_string(lineNo) + ": " + why;
            return result;
        };
        if (line.starts_with("wait-acks")) {
            std::chrono::milliseconds ms = kDefaultAckWait;
            const std::string_view rest = Trim(line.substr(9));
            if (!rest.empty() && !ParseMs(rest, ms)) {
                return fail("'wait-acks' takes milliseconds, 0 to 3600000");
            }
            result.steps.push_back(ScriptStep{pendingDelay, {}, ms});
            pendingDelay = {};
            continue;
        }
        if (line.starts_with("wait")) {
            std::chrono::milliseconds ms{};
            if (!ParseMs(Trim(line.substr(4)), ms)) {
                return fail("'wait' takes milliseconds, 0 to 3600000");
            }
            pendingDelay += ms;
            continue;
        }
        ScriptStep step;
        step.delayBefore = pendingDelay;
        pendingDelay = {};
        std::chrono::milliseconds gap{0};
        for (;;) {
            const std::size_t bar = line.find('|');
            ScriptChunk chunk;
            chunk.gapBefore = gap;
            std::string bad;
            if (!ParseHex(line.substr(0, bar), chunk.bytes, bad)) {
                return fail("'" + bad + "' is not a list of hex bytes");
            }
            if (chunk.bytes.empty()) {
                return fail("an empty write");
            }
            step.chunks.push_back(std::move(chunk));
            if (bar == std::string_view::npos) {
                break;
            }
            line = line.substr(bar + 1);
            // "|200" sets the gap before the next write.
            std::size_t digits = 0;
            while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits]))) {
                ++digits;
            }
            gap = kDefaultChunkGap;
            if (digits > 0 && !ParseMs(line.substr(0, digits), gap)) {
                return fail("a gap after '|' takes milliseconds, 0 to 3600000");
            }
            line = line.substr(digits);
        }
        result.steps.push_back(std::move(step));
    }
    if (pendingDelay.count() > 0) {
        // A trailing wait keeps the line open a little longer before the script ends.
        result.steps.push_back(ScriptStep{pendingDelay, {}, std::nullopt});
    }
    return result;
}

}  // namespace veltro
