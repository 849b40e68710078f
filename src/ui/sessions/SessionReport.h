#pragma once
// A session's report on A4, for a clinician to sign: the subject, the figure per hand with the
// cut-off verdict and its source, the normative comparison, the change since the previous
// session, the chart, the trials and flags, then operator, date and a signature line. Every page
// has a header (subject, session date, page number) and a footer (print date, program version);
// a table that runs onto the next page repeats its headings. The file is PDF/A-1b with title,
// author (the operator) and subject in its metadata.

#include <QDateTime>
#include <QSize>
#include <QString>
#include <optional>

#include "analysis/SessionAssessment.h"
#include "analysis/SessionFigures.h"
#include "journal/JournalTypes.h"

class QImage;
class QTextDocument;

namespace veltro {

struct ReportContent {
    SessionRow session;
    std::optional<SubjectRow> subject;
    SessionFigures figures;
    SessionAssessment assessment;
    QDateTime printedAt;  // invalid: now
};

// The report's text; the chart is the document's image resource "chart".
void BuildSessionReport(QTextDocument& document, const ReportContent& content, const QImage& chart);

// "Subject S-017, Ann Example · Session 2026-05-11 09:30" and "Page 1 of 2".
QString ReportHeaderText(const ReportContent& content);
QString ReportFooterText(const ReportContent& content);

// How a session ended, as a reader of the report understands it.
QString SessionEndDescription(const SessionRow& session);

// Written atomically. error set on false.
bool WriteSessionReportPdf(const ReportContent& content, const QString& path, QString& error);

// The trial chart drawn off screen at this size.
QImage RenderTrialChart(const SessionFigures& figures, QSize size);

}  // namespace veltro
