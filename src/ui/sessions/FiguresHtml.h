#pragma once
// The computed figures as rich text, for the window's panel and the printed report alike.

#include <QString>

#include "analysis/SessionFigures.h"

namespace veltro {

// Per hand, the hand difference, per series against the device, then the flags.
QString FiguresHtml(const SessionFigures& figures);
// Two columns, left and right, each listing its trials in order.
QString TrialsPerHandHtml(const SessionFigures& figures);

}  // namespace veltro
