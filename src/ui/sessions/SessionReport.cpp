#include "ui/sessions/SessionReport.h"

#include <QChart>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>
#include <memory>

#include "ui/sessions/FiguresHtml.h"
#include "ui/sessions/SaveFileAtomically.h"
#include "ui/sessions/SessionCharts.h"
#include "ui/sessions/SessionListModel.h"

namespace veltro {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

QString OrDash(const std::string& text) {
    return text.empty() ? QStringLiteral("—") : Q(text);
}

constexpr int kResolution = 300;  // dpi of the PDF's layout
// In the document's pixels: a little less than the 17 cm of text that A4 leaves.
constexpr int kChartWidth = 600;

}  // namespace

QImage RenderTrialChart(const SessionFigures& figures, QSize size) {
    QGraphicsScene scene;
    QChart* chart = CreateTrialChart(PlotTrials(figures), figures.unit);
    scene.addItem(chart);  // the scene owns it from here
    chart->resize(size);
    chart->setBackgroundRoundness(0);
    // Room for the last axis label, which the scene would otherwise cut at the image's edge.
    chart->setMargins(QMargins(8, 8, 24, 8));
    // Twice the pixels, so the printed page stays sharp.
    constexpr int kScale = 2;
    QImage image(size * kScale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(kScale);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, QRectF(QPointF(0, 0), size), chart->geometry());
    return image;
}

void BuildSessionReport(QTextDocument& document, const SessionRow& s, const SessionFigures& f,
                        const QImage& chart) {
    const QDateTime started = LocalTimeOf(s.startedAt);
    const QDateTime ended = LocalTimeOf(s.endedAt);
    QString device = Q(s.comName);
    if (!s.devicePath.empty()) {
        device += QStringLiteral(" (%1)").arg(Q(s.devicePath));
    }
    QString html = QStringLiteral("<html><body style=\"font-size: 9pt\">");
    html += QStringLiteral("<h2>Grip strength report — subject %1</h2>")
                .arg(OrDash(s.details.subjectId));
    html += QStringLiteral(
                "<table cellpadding=\"2\">"
                "<tr><td><b>Subject</b></td><td>%1</td><td "
                "width=\"24\"></td><td><b>Date</b></td><td>%2</td></tr>"
                "<tr><td><b>Operator</b></td><td>%3</td><td></td><td><b>Session</b></td><td>%4, "
                "%5</td></tr>"
                "<tr><td><b>Dominant "
                "hand</b></td><td>%6</td><td></td><td><b>Device</b></td><td>%7</td></tr>"
                "</table>")
                .arg(OrDash(s.details.subjectId),
                     started.toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                         (ended.isValid()
                              ? QStringLiteral(" to ") + ended.toString(QStringLiteral("HH:mm"))
                              : QString()),
                     OrDash(s.details.operatorName), QString::number(s.id),
                     s.ended ? Q(std::string(SessionEndText(*s.ended))) : QStringLiteral("running"),
                     OrDash(s.details.dominantHand), device);
    if (!s.details.notes.empty()) {
        html += QStringLiteral("<p><b>Notes:</b> %1</p>")
                    .arg(Q(s.details.notes).replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    }
    html += QStringLiteral("<h3>Trials per hand</h3>") + TrialsPerHandHtml(f);
    html += FiguresHtml(f);
    html += QStringLiteral("<p><img src=\"chart\" width=\"%1\"></p>").arg(kChartWidth);
    html += QStringLiteral("</body></html>");

    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("chart")), chart);
    document.setHtml(html);
}

QImage RenderReportChart(const SessionFigures& figures) {
    return RenderTrialChart(figures, QSize(kChartWidth, kChartWidth / 2));
}

bool WriteSessionReportPdf(const SessionRow& session, const SessionFigures& figures,
                           const QImage& chart, const QString& path, QString& error) {
    return SaveFileAtomically(
        path,
        [&](QIODevice& file) {
            QPdfWriter writer(&file);
            writer.setPageSize(QPageSize(QPageSize::A4));
            // QTextDocument::print keeps 2 cm free on every side of its own.
            writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
            writer.setResolution(kResolution);
            writer.setTitle(QStringLiteral("Grip strength report, session %1").arg(session.id));
            writer.setCreator(QStringLiteral("Veltro"));
            QTextDocument document;
            BuildSessionReport(document, session, figures, chart);
            document.print(&writer);
            return true;
        },
        error);
}

}  // namespace veltro
