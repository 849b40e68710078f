#include "protocol/PacketDecoder.h"

#include <charconv>

namespace veltro {

namespace {

void AppendAscii(std::u16string& out, std::string_view text) {
    out.append(text.begin(), text.end());
}

// "%d", or "%02d" with minDigits 2.
void AppendNumber(std::u16string& out, unsigned value, int minDigits = 1) {
    char digits[12];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    for (auto written = static_cast<int>(end - digits); written < minDigits; ++written) {
        out.push_back(u'0');
    }
    AppendAscii(out, std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

// A device value in tenths, with exactly one decimal: 325 -> "32.5", 5 -> "0.5".
std::u16string TenthsText(std::uint16_t v) {
    std::u16string text;
    AppendNumber(text, v / 10u);
    text.push_back(u'.');
    AppendNumber(text, v % 10u);
    return text;
}

bool IsCheckedCode(std::uint8_t code) {
    return code == static_cast<std::uint8_t>(FrameCode::KeepAlive) ||
           code == static_cast<std::uint8_t>(FrameCode::Measurement) ||
           code == static_cast<std::uint8_t>(FrameCode::Statistics);
}

// A record shorter than its layout would be printed from bytes of earlier frames.
bool CoversLayout(const FrameBuffer& frame) {
    switch (static_cast<FrameCode>(frame[2])) {
        case FrameCode::Measurement:
            return frame[1] >= kMeasurementLayoutLen;
        case FrameCode::Statistics:
            return frame[1] >= kStatisticsLayoutLen;
        default:
            return true;
    }
}

}  // namespace

bool FrameChecksumMatches(const FrameBuffer& frame) {
    const std::uint8_t len = frame[1];
    if (!IsCheckedCode(frame[2]) || len > kMaxFrameLen) {
        return false;
    }
    return FrameChecksum(frame) == frame[len + 2u];
}

std::u16string FormatMeasurementLine(const FrameBuffer& frame, int& unitFlag) {
    std::u16string line;
    line.reserve(48);
    AppendNumber(line, frame[3]);
    line.push_back(u'\t');
    AppendNumber(line, frame[6], 2);
    line.push_back(u'-');
    AppendNumber(line, frame[7], 2);
    line.push_back(u'-');
    AppendNumber(line, Word(frame, 4));
    line.push_back(u'\t');
    AppendNumber(line, frame[8], 2);
    line.push_back(u':');
    AppendNumber(line, frame[9], 2);
    line.append(u"\t ");
    line.append(frame[11] != 0 ? u"RIGHT \t" : u"LEFT \t");
    if (frame[12] != 0) {
        line.append(u" [kg] \t");
        unitFlag = 1;
    } else {
        line.append(u" [lb] \t");
        unitFlag = 0;
    }
    line.append(TenthsText(Word(frame, 13)));
    line.append(u"\r\n");
    return line;
}

std::u16string FormatStatisticsBlock(const FrameBuffer& frame, int unitFlag) {
    struct Row {
        const char16_t* label;
        std::size_t offset;
        bool percent;
    };
    static constexpr Row kRows[] = {{u"AV\t", 3, false}, {u"SD\t", 5, false}, {u"CV\t", 7, true}};

    std::u16string block;
    block.reserve(64);
    for (const Row& row : kRows) {
        block.append(row.label);
        const std::u16string value = TenthsText(Word(frame, row.offset));
        if (value.size() == 3) {
            block.append(u"  ");
        }
        block.append(value);
        block.push_back(u'\t');
        block.append(row.percent ? u"[%]\r\n" : (unitFlag != 0 ? u"[kg]\r\n" : u"[lb]\r\n"));
    }
    block.append(u"\r\n");
    return block;
}

void DecodeFrame(FrameBuffer frame, IDecoderHost& host) {
    if (!FrameChecksumMatches(frame)) {
        if (IsCheckedCode(frame[2])) {
            host.OnFrameRejected(FrameRejection::Checksum);
        }
        return;
    }
    if (!CoversLayout(frame)) {
        host.OnFrameRejected(FrameRejection::ShortRecord);
        return;
    }
    // The text is made before the acknowledgement so that the journal can keep it with the
    // record; what the operator sees still follows the acknowledgement.
    switch (static_cast<FrameCode>(frame[2])) {
        case FrameCode::KeepAlive:
            host.OnKeepAlive();
            return;
        case FrameCode::Measurement: {
            int unitFlag = host.UnitFlag();
            const std::u16string line = FormatMeasurementLine(frame, unitFlag);
            host.OnRecordAccepted(frame, line);
            host.QueueAcknowledgement();
            host.SetUnitFlag(unitFlag);
            host.AppendReportText(line);
            return;
        }
        case FrameCode::Statistics: {
            const std::u16string block = FormatStatisticsBlock(frame, host.UnitFlag());
            host.OnRecordAccepted(frame, block);
            host.QueueAcknowledgement();
            host.AppendReportText(block);
            return;
        }
        default:
            return;
    }
}

}  // namespace veltro
