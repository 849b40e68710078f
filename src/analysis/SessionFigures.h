#pragma once
// What we compute ourselves from the trials of one session: figures per series and per hand,
// the difference between the hands, and the flags a reader must see. The device's own
// statistics are compared with ours, never trusted or overwritten.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analysis/GripProtocol.h"
#include "analysis/TrialRecord.h"

namespace veltro {

inline constexpr double kPoundsPerKilogram = 2.20462;

inline constexpr const char* kStatisticsDifferText = "device statistics differ from the trials";

// The trials of one hand in a row, closed by the device's statistics or by a change of hand.
struct SeriesFigures {
    Hand hand = Hand::Left;
    std::vector<std::size_t> rows;    // into SessionFigures::rows
    double mean = 0;                  // in SessionFigures::unit
    std::optional<double> deviation;  // sample deviation (n - 1); none for a single trial
    std::optional<double> variation;  // percent; none without a deviation or with a zero mean
    std::optional<std::size_t> statisticsRow;
};

struct AnalysedRow {
    TrialRecord record;
    // Sent again by the device after it went unacknowledged; shown and counted once.
    bool resent = false;
    std::string impossibleTime;  // why the device's date or time cannot be real; empty if real
    // A trial's force in SessionFigures::unit; differs from the record only with mixed units.
    double comparableForce = 0;
    // A statistics row's unit: that of the last trial before it, as the device reports it.
    ForceUnit statisticsUnit = ForceUnit::Lb;
    std::optional<std::size_t> series;
    std::vector<std::string> flags;  // for the reader, in full sentences
};

struct HandFigures {
    int count = 0;
    double best = 0;
    double mean = 0;         // of every trial of the hand
    double meanOfThree = 0;  // of the first three trials, or of all when there are fewer

    double Figure(GripProtocol protocol) const {
        return protocol == GripProtocol::Best ? best : meanOfThree;
    }
    // "mean of 3 trials", "mean of the first 3 of 5 trials", "mean of 2 trials (the protocol
    // takes 3)", "best of 4 trials".
    std::string FigureBasis(GripProtocol protocol) const;
};

struct SessionFigures {
    std::vector<AnalysedRow> rows;
    std::vector<SeriesFigures> series;
    ForceUnit unit = ForceUnit::Kg;  // the unit all figures are given in
    bool mixedUnits = false;
    std::optional<HandFigures> left;
    std::optional<HandFigures> right;
    GripProtocol protocol = GripProtocol::MeanOfThree;
    // Of the protocol's figure per hand; none unless both hands have trials and the base figure
    // is not zero.
    std::optional<double> handDifferencePercent;
    std::string handDifferenceBasis;  // "right against left", "dominant (left) against ..."
    std::vector<std::string> flags;   // every flag of the session, in row order, then notes
};

// earlierUnacknowledged: records of the previous session on the same device that were never
// acknowledged, so the device's second copy at the start of this one is recognised.
SessionFigures ComputeSessionFigures(std::span<const TrialRecord> records,
                                     std::optional<Hand> dominant,
                                     std::span<const TrialRecord> earlierUnacknowledged = {},
                                     GripProtocol protocol = GripProtocol::MeanOfThree);

// The rule of thumb a hand difference is read against. Not a norm: it says so wherever it is
// shown.
inline constexpr double kDominantHandRuleOfThumbPercent = 10.0;
inline constexpr const char* kDominantHandRuleOfThumb =
    "rule of thumb, not a norm: the dominant hand is about 10 % stronger";

// Decimal point whatever the locale.
std::string FormatFixed(double value, int decimals);
const char* UnitName(ForceUnit unit);
const char* HandName(Hand hand);
double ConvertForce(double value, ForceUnit from, ForceUnit to);

}  // namespace veltro
