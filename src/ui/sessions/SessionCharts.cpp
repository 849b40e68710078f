#include "ui/sessions/SessionCharts.h"

#include <QChart>
#include <QDateTimeAxis>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>

namespace veltro {

namespace {

const QColor kLeftColour(31, 119, 180);
const QColor kRightColour(214, 39, 40);
const QColor kDeviceColour(60, 60, 60);

QColor ColourOf(Hand hand) {
    return hand == Hand::Left ? kLeftColour : kRightColour;
}

// Only the first series of a kind appears in the legend.
void HideFromLegend(QChart& chart, QAbstractSeries* series) {
    for (QLegendMarker* marker : chart.legend()->markers(series)) {
        marker->setVisible(false);
    }
}

void Attach(QChart& chart, QAbstractSeries* series, QValueAxis* x, QAbstractAxis* y) {
    chart.addSeries(series);
    series->attachAxis(x);
    series->attachAxis(y);
}

}  // namespace

QChart* CreateTrialChart(const SessionFigures& f) {
    auto* chart = new QChart();
    chart->setTitle(QStringLiteral("Trials"));
    chart->legend()->setAlignment(Qt::AlignBottom);

    auto* x = new QValueAxis();
    x->setTitleText(QStringLiteral("Record"));
    x->setLabelFormat(QStringLiteral("%d"));
    auto* y = new QValueAxis();
    y->setTitleText(QStringLiteral("Force (%1)").arg(QString::fromLatin1(UnitName(f.unit))));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);

    QScatterSeries* points[2] = {new QScatterSeries(), new QScatterSeries()};
    for (const Hand hand : {Hand::Left, Hand::Right}) {
        QScatterSeries* s = points[hand == Hand::Left ? 0 : 1];
        s->setName(QStringLiteral("%1 hand").arg(hand == Hand::Left ? QStringLiteral("Left")
                                                                    : QStringLiteral("Right")));
        s->setColor(ColourOf(hand));
        s->setBorderColor(ColourOf(hand));
        s->setMarkerSize(11);
    }
    auto* device = new QScatterSeries();
    device->setName(QStringLiteral("Device AV"));
    device->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    device->setColor(Qt::white);
    device->setBorderColor(kDeviceColour);
    device->setMarkerSize(10);

    double low = 0;
    double high = 1;
    for (std::size_t i = 0; i < f.rows.size(); ++i) {
        const AnalysedRow& row = f.rows[i];
        const double position = static_cast<double>(i + 1);
        if (row.record.kind == TrialRecord::Kind::Trial) {
            points[row.record.hand == Hand::Left ? 0 : 1]->append(position, row.comparableForce);
            high = std::max(high, row.comparableForce);
        } else if (row.series) {
            const double av =
                ConvertForce(row.record.averageTenths / 10.0, row.statisticsUnit, f.unit);
            device->append(position, av);
            high = std::max(high, av);
        }
    }
    Attach(*chart, points[0], x, y);
    Attach(*chart, points[1], x, y);

    bool meanInLegend[2] = {false, false};
    for (const SeriesFigures& s : f.series) {
        auto* line = new QLineSeries();
        const double first = static_cast<double>(s.rows.front() + 1) - 0.3;
        const double last = static_cast<double>(s.rows.back() + 1) + 0.3;
        line->append(first, s.mean);
        line->append(last, s.mean);
        QPen pen(ColourOf(s.hand));
        pen.setWidthF(2.0);
        pen.setStyle(Qt::DashLine);
        line->setPen(pen);
        const int side = s.hand == Hand::Left ? 0 : 1;
        line->setName(QStringLiteral("Mean, %1").arg(QString::fromLatin1(HandName(s.hand))));
        Attach(*chart, line, x, y);
        if (meanInLegend[side]) {
            HideFromLegend(*chart, line);
        }
        meanInLegend[side] = true;
    }
    Attach(*chart, device, x, y);
    if (device->count() == 0) {
        HideFromLegend(*chart, device);
    }

    x->setRange(0.5, static_cast<double>(std::max<std::size_t>(f.rows.size(), 1)) + 0.5);
    x->setTickCount(static_cast<int>(std::min<std::size_t>(f.rows.size(), 12)) + 1);
    x->applyNiceNumbers();
    y->setRange(low, high * 1.1);
    y->applyNiceNumbers();
    return chart;
}

QChart* CreateSubjectTrendChart(const QString& subject, const std::vector<TrendPoint>& points,
                                ForceUnit unit) {
    auto* chart = new QChart();
    chart->setTitle(subject.isEmpty() ? QStringLiteral("No subject set for this session")
                                      : QStringLiteral("Mean per hand, subject %1").arg(subject));
    chart->legend()->setAlignment(Qt::AlignBottom);

    auto* x = new QDateTimeAxis();
    x->setFormat(QStringLiteral("yyyy-MM-dd"));
    x->setTitleText(QStringLiteral("Session"));
    auto* y = new QValueAxis();
    y->setTitleText(QStringLiteral("Mean force (%1)").arg(QString::fromLatin1(UnitName(unit))));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);

    double high = 1;
    QDateTime first;
    QDateTime last;
    for (const Hand hand : {Hand::Left, Hand::Right}) {
        auto* line = new QLineSeries();
        line->setName(hand == Hand::Left ? QStringLiteral("Left hand")
                                         : QStringLiteral("Right hand"));
        QPen pen(ColourOf(hand));
        pen.setWidthF(2.0);
        line->setPen(pen);
        line->setPointsVisible(true);
        for (const TrendPoint& p : points) {
            const std::optional<double>& mean = hand == Hand::Left ? p.left : p.right;
            if (!mean) {
                continue;
            }
            line->append(static_cast<double>(p.started.toMSecsSinceEpoch()), *mean);
            high = std::max(high, *mean);
            first = first.isValid() ? std::min(first, p.started) : p.started;
            last = last.isValid() ? std::max(last, p.started) : p.started;
        }
        chart->addSeries(line);
        line->attachAxis(x);
        line->attachAxis(y);
    }
    if (first.isValid()) {
        // A single session still gets a day either side, so its point is not on the edge.
        x->setRange(first.addDays(-1), last.addDays(1));
    }
    y->setRange(0, high * 1.1);
    y->applyNiceNumbers();
    return chart;
}

}  // namespace veltro
