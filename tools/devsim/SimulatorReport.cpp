#include "devsim/SimulatorReport.h"

#include <cstdio>

namespace veltro {

unsigned SimulatorReport::RecordsWithValidChecksum() const {
    unsigned n = 0;
    for (const auto& r : records) {
        n += r.checksumValid ? 1 : 0;
    }
    return n;
}

std::string SimulatorReport::Text() const {
    unsigned measurements = 0;
    for (const auto& r : records) {
        measurements += r.kind == SentRecordKind::Measurement ? 1 : 0;
    }
    const auto recordCount = static_cast<unsigned>(records.size());
    char head[400];
    std::snprintf(head, sizeof head,
                  "summary: sent %u records (%u measurement, %u statistics, %u with a bad "
                  "checksum), %u keep-alives, %u noise bytes; %u acknowledgements received, %u "
                  "other bytes received, %u purges seen, %u writes dropped%s\n",
                  recordCount, measurements, recordCount - measurements,
                  recordCount - RecordsWithValidChecksum(), keepAlivesSent, noiseBytesSent,
                  acksReceived, unexpectedBytesReceived, monitorPurges, writesDropped,
                  hungUp ? ", line hung up" : "");
    std::string text = head;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& r = records[i];
        std::string hex;
        for (const auto b : r.frame) {
            char h[4];
            std::snprintf(h, sizeof h, "%02X", b);
            hex += hex.empty() ? "" : " ";
            hex += h;
        }
        char line[160];
        std::snprintf(line, sizeof line, "record %zu %s%s writes %d acks %d: ", i + 1,
                      r.kind == SentRecordKind::Measurement ? "measurement" : "statistics",
                      r.checksumValid ? "" : " (bad checksum)", r.writes, r.acks);
        text += line;
        text += hex;
        text += '\n';
    }
    return text;
}

}  // namespace veltro
