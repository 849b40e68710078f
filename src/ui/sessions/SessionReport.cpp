#include "ui/sessions/SessionReport.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QChart>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <QUrl>
#include <memory>

#include "journal/BirthDate.h"
#include "ui/sessions/AssessmentHtml.h"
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
constexpr int kChartHeight = 270;
// Page margins and the bands of header and footer, in millimetres.
constexpr double kSideMm = 18;
constexpr double kTopMm = 12;
constexpr double kBottomMm = 12;
constexpr double kBandMm = 9;

// Headings stand clear of the table above them.
constexpr char kStyle[] =
    "body { font-size: 9pt; } h2 { font-size: 13pt; margin-top: 0px; margin-bottom: 6px; } "
    "h3 { font-size: 10.5pt; margin-top: 14px; margin-bottom: 5px; } p { margin-top: 3px; "
    "margin-bottom: 3px; } table { margin-top: 2px; margin-bottom: 6px; }";

QDateTime PrintedAt(const ReportContent& c) {
    return c.printedAt.isValid() ? c.printedAt : QDateTime::currentDateTime();
}

QString SubjectName(const ReportContent& c) {
    if (c.session.details.subjectId.empty()) {
        return QStringLiteral("no subject");
    }
    QString text =
        QStringLiteral("Subject %1").arg(QString::fromStdString(c.session.details.subjectId));
    if (c.subject && !c.subject->details.name.empty()) {
        text += QStringLiteral(", ") + QString::fromStdString(c.subject->details.name);
    }
    return text;
}

QString SubjectBlock(const ReportContent& c) {
    const SessionAssessment& a = c.assessment;
    QString rows;
    const auto row = [&](const QString& label, const QString& value) {
        rows += QStringLiteral("<tr><td><b>%1</b></td><td>%2</td></tr>").arg(label, value);
    };
    row(QStringLiteral("Subject code"), OrDash(c.session.details.subjectId));
    if (c.subject && !c.subject->details.name.empty()) {
        row(QStringLiteral("Name"), Q(c.subject->details.name));
    }
    row(QStringLiteral("Age at the session"),
        a.age ? Q(AgeText(*a.age)) : QStringLiteral("not known (no birth date)"));
    row(QStringLiteral("Sex"), SexName(a.sex));
    row(QStringLiteral("Dominant hand"), c.session.details.dominantHand.empty()
                                             ? QStringLiteral("not recorded")
                                             : Q(c.session.details.dominantHand));
    return QStringLiteral("<table cellpadding=\"2\">%1</table>").arg(rows);
}

QString SessionBlock(const ReportContent& c) {
    const SessionRow& s = c.session;
    const QDateTime started = LocalTimeOf(s.startedAt);
    const QDateTime ended = LocalTimeOf(s.endedAt);
    QString device = Q(s.comName);
    if (!s.devicePath.empty()) {
        device += QStringLiteral(" (%1)").arg(Q(s.devicePath));
    }
    return QStringLiteral(
               "<table cellpadding=\"2\"><tr><td><b>Date</b></td><td>%1</td></tr>"
               "<tr><td><b>Session</b></td><td>number %2; %3</td></tr>"
               "<tr><td><b>Operator</b></td><td>%4</td></tr>"
               "<tr><td><b>Device</b></td><td>%5</td></tr></table>")
        .arg(started.toString(QStringLiteral("yyyy-MM-dd HH:mm")) +
                 (ended.isValid() ? QStringLiteral(" to ") + ended.toString(QStringLiteral("HH:mm"))
                                  : QString()),
             QString::number(s.id), SessionEndDescription(s).toHtmlEscaped(),
             OrDash(s.details.operatorName), device);
}

QString SignatureBlock(const ReportContent& c) {
    return QStringLiteral(
               "<h3>Signed</h3><table cellpadding=\"4\" width=\"100%\">"
               "<tr><td width=\"30%\"><b>Operator</b></td><td>%1</td></tr>"
               "<tr><td><b>Date of the session</b></td><td>%2</td></tr>"
               "<tr><td><b>Clinician</b></td><td>______________________________</td></tr>"
               "<tr><td><b>Signature and date</b></td><td><br><br>"
               "______________________________</td></tr></table>")
        .arg(OrDash(c.session.details.operatorName),
             LocalTimeOf(c.session.startedAt).toString(QStringLiteral("yyyy-MM-dd")));
}

// XMP for PDF/A-1b: the entries Qt writes in the document information dictionary, with the
// same values, and the author and subject that dictionary has no place for here. The dates are
// placeholders of the right length, set from the dictionary's once the file is written.
QByteArray XmpMetadata(const QString& title, const QString& author, const QString& subject,
                       const QString& creator, const QString& datePlaceholder) {
    const auto e = [](const QString& text) { return text.toHtmlEscaped(); };
    QString xmp = QStringLiteral(
        "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
        " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
        "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"
        "   <dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n");
    xmp = xmp.arg(e(title));
    if (!author.isEmpty()) {
        xmp +=
            QStringLiteral("   <dc:creator><rdf:Seq><rdf:li>%1</rdf:li></rdf:Seq></dc:creator>\n")
                .arg(e(author));
    }
    xmp += QStringLiteral(
               "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt>"
               "</dc:description>\n"
               "  </rdf:Description>\n"
               "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
               "xmp:CreatorTool=\"%2\" xmp:CreateDate=\"%3\" xmp:ModifyDate=\"%3\"/>\n"
               "  <rdf:Description rdf:about=\"\" xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" "
               "pdf:Producer=\"Qt %4\"/>\n"
               "  <rdf:Description rdf:about=\"\" xmlns:pdfaid=\"http://www.aiim.org/pdfa/ns/id/\" "
               "pdfaid:part=\"1\" pdfaid:conformance=\"B\"/>\n"
               " </rdf:RDF>\n"
               "</x:xmpmeta>\n"
               "<?xpacket end='w'?>")
               .arg(e(subject), e(creator), datePlaceholder, QString::fromLatin1(qVersion()));
    return xmp.toUtf8();
}

// The information dictionary's date, "D:20261213050434Z" or "D:20261213060434+01'00'", as XMP
// writes it: "2026-12-13T05:04:34Z", "2026-12-13T06:04:34+01:00". Empty when not found.
QByteArray XmpDateOf(const QByteArray& pdf) {
    static const QRegularExpression date(QStringLiteral(
        R"(/CreationDate \(D:(\d{4})(\d\d)(\d\d)(\d\d)(\d\d)(\d\d)(Z|[+-]\d\d'\d\d')\))"));
    const QRegularExpressionMatch m = date.match(QString::fromLatin1(pdf));
    if (!m.hasMatch()) {
        return {};
    }
    QString zone = m.captured(7);
    if (zone != QStringLiteral("Z")) {
        zone = zone.left(3) + QLatin1Char(':') + zone.mid(4, 2);
    }
    return QStringLiteral("%1-%2-%3T%4:%5:%6%7")
        .arg(m.captured(1), m.captured(2), m.captured(3), m.captured(4), m.captured(5),
             m.captured(6), zone)
        .toLatin1();
}

// Each page: the header band, the document's slice of that page, the footer band.
void PaintPages(QPdfWriter& writer, QTextDocument& document, const ReportContent& content) {
    const double mm = kResolution / 25.4;
    const QRectF page(0, 0, writer.width(), writer.height());
    const QRectF header(kSideMm * mm, kTopMm * mm, page.width() - 2 * kSideMm * mm, kBandMm * mm);
    const QRectF footer(header.left(), page.height() - (kBottomMm + kBandMm) * mm, header.width(),
                        kBandMm * mm);
    const QRectF body(header.left(), header.bottom(), header.width(),
                      footer.top() - header.bottom());
    document.documentLayout()->setPaintDevice(&writer);
    document.setPageSize(body.size());
    const int pages = document.pageCount();

    QPainter painter(&writer);
    QFont band(QStringLiteral("DejaVu Sans"));
    band.setPointSizeF(7.5);
    const QString headerText = ReportHeaderText(content);
    const QString footerText = ReportFooterText(content);
    for (int i = 0; i < pages; ++i) {
        if (i > 0) {
            writer.newPage();
        }
        painter.setFont(band);
        painter.setPen(QColor(70, 70, 70));
        painter.drawText(header, Qt::AlignLeft | Qt::AlignTop, headerText);
        painter.drawText(header, Qt::AlignRight | Qt::AlignTop,
                         QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages));
        painter.drawLine(header.bottomLeft() - QPointF(0, 2 * mm),
                         header.bottomRight() - QPointF(0, 2 * mm));
        painter.drawLine(footer.topLeft() + QPointF(0, 2 * mm),
                         footer.topRight() + QPointF(0, 2 * mm));
        painter.drawText(footer, Qt::AlignLeft | Qt::AlignBottom, footerText);

        painter.save();
        painter.translate(body.topLeft());
        const QRectF slice(0, i * body.height(), body.width(), body.height());
        painter.setClipRect(QRectF(QPointF(0, 0), body.size()));
        painter.translate(0, -slice.top());
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = slice;
        document.documentLayout()->draw(&painter, context);
        painter.restore();
    }
}

}  // namespace

QString SessionEndDescription(const SessionRow& s) {
    if (!s.ended) {
        return QStringLiteral("still running when printed");
    }
    switch (*s.ended) {
        case SessionEnd::Operator:
            return QStringLiteral("ended by the operator (Disconnect)");
        case SessionEnd::Watchdog:
            return QStringLiteral("ended when the device stopped answering");
        case SessionEnd::HangUp:
            return QStringLiteral("ended when the device or its cable went away");
        case SessionEnd::ProgramExit:
            return QStringLiteral("ended when the program was closed");
        case SessionEnd::FoundUnfinished:
            return QStringLiteral("found unfinished after the program stopped");
    }
    return {};
}

QString ReportHeaderText(const ReportContent& c) {
    return QStringLiteral("%1 · Session of %2")
        .arg(SubjectName(c),
             LocalTimeOf(c.session.startedAt).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

QString ReportFooterText(const ReportContent& c) {
    return QStringLiteral("Printed %1 · Veltro %2")
        .arg(PrintedAt(c).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
             QStringLiteral(VELTRO_VERSION_TEXT));
}

QImage RenderTrialChart(const SessionFigures& figures, QSize size) {
    QGraphicsScene scene;
    QChart* chart = CreateTrialChart(figures);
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

void BuildSessionReport(QTextDocument& document, const ReportContent& c, const QImage& chart) {
    const SessionFigures& f = c.figures;
    QString html = QStringLiteral("<html><body>");
    html += QStringLiteral("<h2>Grip strength report</h2>");
    html += QStringLiteral(
                "<table width=\"100%\"><tr><td width=\"50%\" valign=\"top\">%1</td>"
                "<td valign=\"top\">%2</td></tr></table>")
                .arg(SubjectBlock(c), SessionBlock(c));
    html += FiguresHtml(f).section(QStringLiteral("<h3>Series</h3>"), 0, 0);
    html += QStringLiteral("<h3>Low grip strength</h3>") + VerdictHtml(c.assessment);
    html += QStringLiteral("<h3>Change since the previous session</h3>") +
            ProgressHtml(f, c.assessment);
    if (c.assessment.norms) {
        html += QStringLiteral("<h3>Against the clinic's normative table</h3>") +
                NormsHtml(c.assessment);
    }
    html +=
        QStringLiteral("<h3>Chart</h3><p><img src=\"chart\" width=\"%1\"></p>").arg(kChartWidth);
    html += QStringLiteral("<h3>Trials per hand</h3>") + TrialsPerHandHtml(f);
    html += QStringLiteral("<h3>Series</h3>") +
            FiguresHtml(f).section(QStringLiteral("<h3>Series</h3>"), 1);
    if (!c.session.details.notes.empty()) {
        html +=
            QStringLiteral("<h3>Notes</h3><p>%1</p>")
                .arg(Q(c.session.details.notes).replace(QLatin1Char('\n'), QStringLiteral("<br>")));
    }
    html += SignatureBlock(c);
    html += QStringLiteral("</body></html>");

    document.setDefaultStyleSheet(QString::fromLatin1(kStyle));
    document.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("chart")), chart);
    document.setHtml(html);
}

bool WriteSessionReportPdf(const ReportContent& content, const QString& path, QString& error) {
    const QImage chart = RenderTrialChart(content.figures, QSize(kChartWidth, kChartHeight));
    const QString title =
        QStringLiteral("Grip strength report, session %1").arg(content.session.id);
    const QString creator = QStringLiteral("Veltro " VELTRO_VERSION_TEXT);
    const QString subject =
        QStringLiteral("%1, session of %2")
            .arg(SubjectName(content), LocalTimeOf(content.session.startedAt)
                                           .toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    // A placeholder as long as the date the writer will put in its dictionary, as XmpDateOf
    // writes it: "Z" for UTC, else the offset.
    const QString placeholder =
        QStringLiteral("0000-00-00T00:00:00") + (QDateTime::currentDateTime().offsetFromUtc() == 0
                                                     ? QStringLiteral("Z")
                                                     : QStringLiteral("+00:00"));

    QByteArray pdf;
    {
        QBuffer buffer(&pdf);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPdfVersion(QPagedPaintDevice::PdfVersion_A1b);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
        writer.setResolution(kResolution);
        writer.setTitle(title);
        writer.setCreator(creator);
        writer.setDocumentXmpMetadata(
            XmpMetadata(title, QString::fromStdString(content.session.details.operatorName),
                        subject, creator, placeholder));
        QTextDocument document;
        BuildSessionReport(document, content, chart);
        PaintPages(writer, document, content);
    }
    const QByteArray date = XmpDateOf(pdf);
    if (date.size() != placeholder.size()) {
        error = QStringLiteral(
            "The report could not be made: its date did not come out as "
            "expected.");
        return false;
    }
    pdf.replace(placeholder.toLatin1(), date);
    return SaveFileAtomically(
        path, [&](QIODevice& file) { return file.write(pdf) == pdf.size(); }, error);
}

}  // namespace veltro
