#include "ui/sessions/FiguresHtml.h"

#include <QStringList>

#include "journal/SessionExport.h"

namespace veltro {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

QString Fixed(std::optional<double> value, int decimals) {
    return value ? Q(FormatFixed(*value, decimals)) : QStringLiteral("—");
}

QString Cell(const QString& text, bool right = false) {
    return QStringLiteral("<td%1>%2</td>")
        .arg(right ? QStringLiteral(" align=\"right\"") : QString(), text);
}

QString Header(const QStringList& titles) {
    QString row = QStringLiteral("<tr>");
    for (const QString& t : titles) {
        row += QStringLiteral("<th align=\"left\">%1</th>").arg(t);
    }
    return row + QStringLiteral("</tr>");
}

constexpr char kTable[] =
    "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" style=\"border-collapse: collapse\">";

}  // namespace

QString FiguresHtml(const SessionFigures& f) {
    const QString unit = QString::fromLatin1(UnitName(f.unit));
    QString html;

    // Both figures; the one the session is read with in bold.
    const bool best = f.protocol == GripProtocol::Best;
    const auto chosen = [](const QString& text, bool used) {
        return used ? QStringLiteral("<b>%1</b>").arg(text) : text;
    };
    html += QStringLiteral("<h3>Per hand</h3>") + QString::fromLatin1(kTable) +
            QStringLiteral("<thead>") +
            Header({QStringLiteral("Hand"), QStringLiteral("Trials"),
                    chosen(QStringLiteral("Mean of three (%1)").arg(unit), !best),
                    chosen(QStringLiteral("Best (%1)").arg(unit), best)}) +
            QStringLiteral("</thead>");
    for (const auto& [name, hand] : {std::pair{"left", &f.left}, std::pair{"right", &f.right}}) {
        html += QStringLiteral("<tr>") + Cell(QString::fromLatin1(name));
        if (*hand) {
            html += Cell(QString::number((*hand)->count), true) +
                    Cell(chosen(Fixed((*hand)->meanOfThree, 2), !best), true) +
                    Cell(chosen(Fixed((*hand)->best, 1), best), true);
        } else {
            html += Cell(QStringLiteral("0"), true) + Cell(QStringLiteral("—"), true) +
                    Cell(QStringLiteral("—"), true);
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    html += QStringLiteral("<p>The session is read with the <b>%1</b>")
                .arg(Q(std::string(GripProtocolName(f.protocol))));
    for (const auto& [name, hand] : {std::pair{"left", &f.left}, std::pair{"right", &f.right}}) {
        if (*hand) {
            html += QStringLiteral("; %1: %2")
                        .arg(QString::fromLatin1(name), Q((*hand)->FigureBasis(f.protocol)));
        }
    }
    html += QStringLiteral(".</p>");

    html += QStringLiteral("<p><b>Hand difference:</b> ");
    if (f.handDifferencePercent) {
        const double d = *f.handDifferencePercent;
        html += (d > 0 ? QStringLiteral("+") : QString()) + Fixed(d, 1) +
                QStringLiteral(" % (%1, of the %2)")
                    .arg(Q(f.handDifferenceBasis),
                         best ? QStringLiteral("best trials") : QStringLiteral("means of three"));
    } else {
        html += QStringLiteral("— (needs trials of both hands; %1)").arg(Q(f.handDifferenceBasis));
    }
    html += QStringLiteral("<br><i>%1.</i></p>")
                .arg(Q(std::string(kDominantHandRuleOfThumb)).replace(0, 1, QStringLiteral("R")));

    html += QStringLiteral("<h3>Series</h3>") + QString::fromLatin1(kTable) +
            QStringLiteral("<thead>") +
            Header({QStringLiteral("#"), QStringLiteral("Hand"), QStringLiteral("Trials"),
                    QStringLiteral("Mean (%1)").arg(unit), QStringLiteral("SD (%1)").arg(unit),
                    QStringLiteral("CV (%)"), QStringLiteral("Device AV"),
                    QStringLiteral("Device SD"), QStringLiteral("Device CV")}) +
            QStringLiteral("</thead>");
    for (std::size_t i = 0; i < f.series.size(); ++i) {
        const SeriesFigures& s = f.series[i];
        html += QStringLiteral("<tr>") + Cell(QString::number(i + 1), true) +
                Cell(QString::fromLatin1(HandName(s.hand))) +
                Cell(QString::number(s.rows.size()), true) + Cell(Fixed(s.mean, 2), true) +
                Cell(Fixed(s.deviation, 2), true) + Cell(Fixed(s.variation, 2), true);
        if (s.statisticsRow) {
            const AnalysedRow& st = f.rows[*s.statisticsRow];
            const QString stUnit = QString::fromLatin1(UnitName(st.statisticsUnit));
            html +=
                Cell(Q(TenthsText(st.record.averageTenths)) + QLatin1Char(' ') + stUnit, true) +
                Cell(Q(TenthsText(st.record.deviationTenths)) + QLatin1Char(' ') + stUnit, true) +
                Cell(Q(TenthsText(st.record.variationTenths)) + QStringLiteral(" %"), true);
        } else {
            html += Cell(QStringLiteral("none")) + Cell(QString()) + Cell(QString());
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");

    html += QStringLiteral("<h3>Flags</h3>");
    if (f.flags.empty()) {
        html += QStringLiteral("<p>None.</p>");
    } else {
        html += QStringLiteral("<ul>");
        for (const std::string& flag : f.flags) {
            html += QStringLiteral("<li>%1</li>").arg(Q(flag));
        }
        html += QStringLiteral("</ul>");
    }
    return html;
}

QString TrialsPerHandHtml(const SessionFigures& f) {
    QStringList columns[2];
    for (const AnalysedRow& row : f.rows) {
        const TrialRecord& r = row.record;
        if (r.kind != TrialRecord::Kind::Trial) {
            continue;
        }
        QString line =
            QStringLiteral("Trial %1: %2 %3")
                .arg(r.trialNumber)
                .arg(Q(TenthsText(r.forceTenths)), QString::fromLatin1(UnitName(r.unit)));
        if (row.resent) {
            line += QStringLiteral(" (resent)");
        }
        if (!row.flags.empty() && !row.resent) {
            line += QStringLiteral(" *");
        }
        columns[r.hand == Hand::Left ? 0 : 1] << line;
    }
    QString html = QString::fromLatin1(kTable) + QStringLiteral("<thead>") +
                   Header({QStringLiteral("Left"), QStringLiteral("Right")}) +
                   QStringLiteral("</thead>");
    const qsizetype rows = std::max(columns[0].size(), columns[1].size());
    for (qsizetype i = 0; i < rows; ++i) {
        html += QStringLiteral("<tr>") + Cell(columns[0].value(i)) + Cell(columns[1].value(i)) +
                QStringLiteral("</tr>");
    }
    return html + QStringLiteral("</table>");
}

}  // namespace veltro
