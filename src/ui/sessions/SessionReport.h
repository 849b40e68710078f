#pragma once
// A session's report on A4: subject, date, operator, device, the trials per hand, the figures
// we computed, the hand difference, the flags and the chart.

#include <QSize>
#include <QString>

#include "analysis/SessionFigures.h"
#include "journal/JournalTypes.h"

class QImage;
class QTextDocument;

namespace veltro {

// The report's text; the chart is the document's image resource "chart".
void BuildSessionReport(QTextDocument& document, const SessionRow& session,
                        const SessionFigures& figures, const QImage& chart);

// Written atomically. error set on false.
bool WriteSessionReportPdf(const SessionRow& session, const SessionFigures& figures,
                           const QString& path, QString& error);

// The trial chart drawn off screen at this size.
QImage RenderTrialChart(const SessionFigures& figures, QSize size);

}  // namespace veltro
