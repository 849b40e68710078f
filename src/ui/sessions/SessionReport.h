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

// The report's chart, drawn off screen. On the GUI thread: charts are graphics items.
QImage RenderReportChart(const SessionFigures& figures);

// Written atomically, with a chart from RenderReportChart. Needs no GUI thread: the page is
// laid out and written where the caller likes. error set on false.
bool WriteSessionReportPdf(const SessionRow& session, const SessionFigures& figures,
                           const QImage& chart, const QString& path, QString& error);

// The trial chart drawn off screen at this size.
QImage RenderTrialChart(const SessionFigures& figures, QSize size);

}  // namespace veltro
