#include "analysis/JournalRecords.h"

#include <charconv>
#include <string>

namespace veltro {

namespace {

// Numbers separated by one character: "2026-13-05" or "25:61", as the device sent them.
template <std::size_t N>
void SplitNumbers(std::string_view text, char separator, int (&out)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        const std::size_t end = std::min(text.find(separator), text.size());
        std::from_chars(text.data(), text.data() + end, out[i]);
        text.remove_prefix(end == text.size() ? end : end + 1);
    }
}

}  // namespace

std::optional<Hand> HandFromText(std::string_view text) {
    if (text == "left") {
        return Hand::Left;
    }
    if (text == "right") {
        return Hand::Right;
    }
    return std::nullopt;
}

TrialRecord ToTrialRecord(const RecordRow& row) {
    TrialRecord r;
    r.id = row.id;
    r.acknowledged = row.acknowledged;
    if (row.kind == RecordKind::Statistics) {
        r.kind = TrialRecord::Kind::Statistics;
        r.averageTenths = row.averageTenths.value_or(0);
        r.deviationTenths = row.sdTenths.value_or(0);
        r.variationTenths = row.cvTenths.value_or(0);
        if (row.reportText.find(u"[kg]") != std::u16string::npos) {
            r.statisticsUnit = ForceUnit::Kg;
        } else if (row.reportText.find(u"[lb]") != std::u16string::npos) {
            r.statisticsUnit = ForceUnit::Lb;
        }
        return r;
    }
    r.kind = TrialRecord::Kind::Trial;
    r.trialNumber = row.trial.value_or(0);
    int date[3] = {0, 0, 0};
    SplitNumbers(row.deviceDate.value_or(std::string()), '-', date);
    int time[2] = {0, 0};
    SplitNumbers(row.deviceTime.value_or(std::string()), ':', time);
    r.deviceTime = {date[0], date[1], date[2], time[0], time[1]};
    r.hand = HandFromText(row.hand.value_or(std::string())).value_or(Hand::Right);
    r.unit = row.unit.value_or(std::string()) == "lb" ? ForceUnit::Lb : ForceUnit::Kg;
    r.forceTenths = row.forceTenths.value_or(0);
    return r;
}

std::vector<TrialRecord> ToTrialRecords(const std::vector<RecordRow>& rows) {
    std::vector<TrialRecord> records;
    records.reserve(rows.size());
    for (const RecordRow& row : rows) {
        records.push_back(ToTrialRecord(row));
    }
    return records;
}

}  // namespace veltro
