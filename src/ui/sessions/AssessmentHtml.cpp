#include "ui/sessions/AssessmentHtml.h"

#include <QStringList>

#include "journal/BirthDate.h"
#include "ui/sessions/SessionListModel.h"

namespace veltro {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

QString Q(std::string_view text) {
    return Q(std::string(text));
}

QString Fixed(double value, int decimals) {
    return Q(FormatFixed(value, decimals));
}

QString Signed(double value, int decimals) {
    return (value > 0 ? QStringLiteral("+") : QString()) + Fixed(value, decimals);
}

constexpr char kTable[] =
    "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" style=\"border-collapse: collapse\">";

QString Row(const QStringList& cells, bool header = false) {
    QString row = QStringLiteral("<tr>");
    for (const QString& c : cells) {
        row += header ? QStringLiteral("<th align=\"left\">%1</th>").arg(c)
                      : QStringLiteral("<td>%1</td>").arg(c);
    }
    return row + QStringLiteral("</tr>");
}

QString Source(std::string_view citation) {
    return QStringLiteral("<p><small>Source: %1</small></p>").arg(Q(citation));
}

QString ChangeText(const std::optional<HandChange>& change, const char* unit) {
    if (!change) {
        return QStringLiteral("—");
    }
    QString text = Signed(change->difference, 1) + QLatin1Char(' ') + QString::fromLatin1(unit);
    if (change->percent) {
        text += QStringLiteral(" (%1 %)").arg(Signed(*change->percent, 1));
    }
    return text +
           QStringLiteral(" since %1")
               .arg(LocalTimeOf(change->fromStartedAt).toString(QStringLiteral("yyyy-MM-dd")));
}

}  // namespace

QString SexName(Sex sex) {
    return sex == Sex::NotRecorded ? QStringLiteral("not recorded")
                                   : QString::fromLatin1(SexText(sex).data());
}

QString VerdictHtml(const SessionAssessment& a) {
    QString html = QStringLiteral("<p><b>%1:</b> ").arg(Q(a.cutOff->name));
    html += Q(a.verdict.text);
    if (a.verdict.category) {
        html += QStringLiteral(" (the highest trial of either hand, as the definition asks)");
    }
    return html + QStringLiteral("</p>") + Source(a.cutOff->citation);
}

QString NormsHtml(const SessionAssessment& a) {
    if (!a.norms) {
        return QStringLiteral(
            "<p>No normative table is loaded (File, Import normative table…).</p>");
    }
    const NormOutcome& n = *a.norms;
    QString html;
    if (a.age) {
        html += QStringLiteral("<p>Age at the session: %1; sex: %2.</p>")
                    .arg(Q(AgeText(*a.age)), SexName(a.sex));
    }
    if (n.results.empty()) {
        html += QStringLiteral("<p>%1.</p>").arg(Q(n.note));
    } else {
        html += QString::fromLatin1(kTable) + QStringLiteral("<thead>") +
                Row({QStringLiteral("Hand"), QStringLiteral("Figure (kg)"), QStringLiteral("Band"),
                     QStringLiteral("Mean ± SD (kg)"), QStringLiteral("z"),
                     QStringLiteral("Percentile")},
                    true) +
                QStringLiteral("</thead>");
        for (const NormResult& r : n.results) {
            html += Row({Q(r.handLabel), Fixed(r.valueKg, 1),
                         QStringLiteral("%1, %2–%3")
                             .arg(SexName(r.band.sex))
                             .arg(r.band.ageFrom)
                             .arg(r.band.ageTo),
                         Fixed(r.band.meanKg, 1) + QStringLiteral(" ± ") + Fixed(r.band.sdKg, 1),
                         Signed(r.z, 2), Fixed(r.percentile, 1)});
        }
        html += QStringLiteral(
            "</table><p><small>Percentiles assume a normal distribution.</small></p>");
    }
    return html + Source(n.source);
}

QString ProgressHtml(const SessionFigures& f, const SessionAssessment& a) {
    const char* unit = UnitName(f.unit);
    const bool any = a.progress.left.sincePrevious || a.progress.right.sincePrevious;
    if (!any) {
        return QStringLiteral("<p>No earlier session of this subject to compare with.</p>");
    }
    QString html = QString::fromLatin1(kTable) + QStringLiteral("<thead>") +
                   Row({QStringLiteral("Hand"), QStringLiteral("Since the previous session"),
                        QStringLiteral("Since the first session")},
                       true) +
                   QStringLiteral("</thead>");
    for (const auto& [name, hand] :
         {std::pair{"left", &a.progress.left}, std::pair{"right", &a.progress.right}}) {
        html += Row({QString::fromLatin1(name), ChangeText(hand->sincePrevious, unit),
                     ChangeText(hand->sinceFirst, unit)});
    }
    return html + QStringLiteral("</table>");
}

QString AssessmentHtml(const SessionFigures& f, const SessionAssessment& a) {
    return QStringLiteral("<h3>Low grip strength</h3>") + VerdictHtml(a) +
           QStringLiteral("<h3>Against the clinic's normative table</h3>") + NormsHtml(a) +
           QStringLiteral("<h3>Change over time (%1)</h3>")
               .arg(Q(std::string(GripProtocolName(f.protocol)))) +
           ProgressHtml(f, a);
}

QString HistoryHtml(const std::vector<HistoryRow>& rows) {
    if (rows.empty()) {
        return QStringLiteral("<p>No edits.</p>");
    }
    const auto value = [](const std::optional<std::string>& v) {
        if (!v) {
            return QStringLiteral("<i>(new)</i>");
        }
        return v->empty() ? QStringLiteral("<i>(empty)</i>")
                          : Q(*v).replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    };
    QString html = QString::fromLatin1(kTable) + QStringLiteral("<thead>") +
                   Row({QStringLiteral("When"), QStringLiteral("Who"), QStringLiteral("Field"),
                        QStringLiteral("Before"), QStringLiteral("After")},
                       true) +
                   QStringLiteral("</thead>");
    for (const HistoryRow& h : rows) {
        html += Row({LocalTimeOf(h.at).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), Q(h.user),
                     Q(h.field), value(h.oldValue), value(h.newValue)});
    }
    return html + QStringLiteral("</table>");
}

}  // namespace veltro
