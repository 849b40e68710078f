#include "ui/sessions/SessionCharts.h"

#include <QCategoryAxis>
#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPen>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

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
    // Points look like points and lines like lines in the legend.
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);

    // The trial numbers the tables show, while they rise through the session; the order
    // received otherwise (a device that started counting again).
    std::vector<double> place(f.rows.size());
    bool byNumber = true;
    int lastNumber = 0;
    for (const AnalysedRow& row : f.rows) {
        if (row.record.kind == TrialRecord::Kind::Trial) {
            byNumber = byNumber && row.record.trialNumber > lastNumber;
            lastNumber = row.record.trialNumber;
        }
    }
    double at = 0;
    for (std::size_t i = 0; i < f.rows.size(); ++i) {
        const AnalysedRow& row = f.rows[i];
        if (row.record.kind == TrialRecord::Kind::Trial) {
            at = byNumber ? row.record.trialNumber : at + 1;
        } else {
            at += byNumber ? 0.5 : 1;  // the device's AV just after its series
        }
        place[i] = at;
    }

    auto* x = new QValueAxis();
    x->setTitleText(byNumber ? QStringLiteral("Trial")
                             : QStringLiteral("Trial, in the order received"));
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
    double first = 1;
    double last = 1;
    for (std::size_t i = 0; i < f.rows.size(); ++i) {
        const AnalysedRow& row = f.rows[i];
        first = i == 0 ? place[i] : std::min(first, place[i]);
        last = i == 0 ? place[i] : std::max(last, place[i]);
        if (row.record.kind == TrialRecord::Kind::Trial) {
            points[row.record.hand == Hand::Left ? 0 : 1]->append(place[i], row.comparableForce);
            high = std::max(high, row.comparableForce);
        } else if (row.series) {
            const double av =
                ConvertForce(row.record.averageTenths / 10.0, row.statisticsUnit, f.unit);
            device->append(place[i], av);
            high = std::max(high, av);
        }
    }
    // The legend in one order whatever the session: left, right, their means, the device.
    for (QScatterSeries* p : points) {
        Attach(*chart, p, x, y);
        if (p->count() == 0) {
            HideFromLegend(*chart, p);
        }
    }
    for (const Hand hand : {Hand::Left, Hand::Right}) {
        bool inLegend = false;
        for (const SeriesFigures& s : f.series) {
            if (s.hand != hand) {
                continue;
            }
            auto* line = new QLineSeries();
            line->append(place[s.rows.front()] - 0.3, s.mean);
            line->append(place[s.rows.back()] + 0.3, s.mean);
            QPen pen(ColourOf(s.hand));
            pen.setWidthF(2.0);
            pen.setStyle(Qt::DashLine);
            line->setPen(pen);
            line->setName(QStringLiteral("Mean, %1").arg(QString::fromLatin1(HandName(s.hand))));
            Attach(*chart, line, x, y);
            if (inLegend) {
                HideFromLegend(*chart, line);
            }
            inLegend = true;
        }
    }
    Attach(*chart, device, x, y);
    if (device->count() == 0) {
        HideFromLegend(*chart, device);
    }

    x->setRange(first - 0.5, last + 0.5);
    x->setTickType(QValueAxis::TicksDynamic);
    x->setTickAnchor(0);
    x->setTickInterval(std::max(1.0, std::ceil((last - first + 1) / 12.0)));
    y->setRange(low, high * 1.1);
    y->applyNiceNumbers();
    return chart;
}

QStringList TrendLabels(const std::vector<QDateTime>& starts) {
    QStringList labels;
    for (const QDateTime& t : starts) {
        labels << t.toString(QStringLiteral("yyyy-MM-dd"));
    }
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (labels.count(labels[i]) > 1) {
            const QString day = labels[i];
            for (qsizetype j = i; j < labels.size(); ++j) {
                if (labels[j] == day) {
                    labels[j] = starts[static_cast<std::size_t>(j)].toString(
                        QStringLiteral("yyyy-MM-dd HH:mm"));
                }
            }
        }
    }
    // A category axis needs each label once: sessions in the same minute get their place.
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (labels.count(labels[i]) > 1) {
            labels[i] += QStringLiteral(" (%1)").arg(i + 1);
        }
    }
    return labels;
}

QChart* CreateSubjectTrendChart(const QString& subject, const std::vector<TrendPoint>& points,
                                ForceUnit unit, const QString& figureName,
                                const std::optional<TrendLine>& line) {
    auto* chart = new QChart();
    chart->setTitle(subject.isEmpty()
                        ? QStringLiteral("No subject set for this session")
                        : QStringLiteral("%1 per hand, subject %2").arg(figureName, subject));
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->legend()->setMarkerShape(QLegend::MarkerShapeFromSeries);

    // One place per session in order, labelled with its date.
    auto* x = new QCategoryAxis();
    x->setTitleText(QStringLiteral("Session"));
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    std::vector<QDateTime> starts;
    for (const TrendPoint& p : points) {
        starts.push_back(p.started);
    }
    const QStringList labels = TrendLabels(starts);
    // Enough room for every label at a reading width; the rest are thinned evenly.
    constexpr qsizetype kMostLabels = 10;
    const qsizetype every = std::max<qsizetype>(1, (labels.size() + kMostLabels - 1) / kMostLabels);
    for (qsizetype i = 0; i < labels.size(); ++i) {
        if (i % every == 0 || i + 1 == labels.size()) {
            x->append(labels[i], static_cast<double>(i + 1));
        }
    }
    if (labels.size() > 3) {
        x->setLabelsAngle(-45);
    }
    auto* y = new QValueAxis();
    y->setTitleText(QStringLiteral("Force (%1)").arg(QString::fromLatin1(UnitName(unit))));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);

    double high = line ? line->value : 1.0;
    const auto addLine = [&](const QString& name, const QColor& colour, Qt::PenStyle style,
                             std::optional<double> TrendPoint::*value) {
        auto* series = new QLineSeries();
        series->setName(name);
        QPen pen(colour);
        pen.setWidthF(2.0);
        pen.setStyle(style);
        series->setPen(pen);
        series->setPointsVisible(true);
        for (std::size_t i = 0; i < points.size(); ++i) {
            if (const std::optional<double>& v = points[i].*value) {
                series->append(static_cast<double>(i + 1), *v);
                high = std::max(high, *v);
            }
        }
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
    };
    addLine(QStringLiteral("Left hand"), ColourOf(Hand::Left), Qt::SolidLine, &TrendPoint::left);
    addLine(QStringLiteral("Right hand"), ColourOf(Hand::Right), Qt::SolidLine, &TrendPoint::right);
    if (line) {
        addLine(QStringLiteral("Highest trial"), kDeviceColour, Qt::DotLine, &TrendPoint::highest);
        auto* cut = new QLineSeries();
        cut->setName(line->name);
        QPen pen(QColor(200, 120, 0));
        pen.setWidthF(2.0);
        pen.setStyle(Qt::DashLine);
        cut->setPen(pen);
        cut->append(0.5, line->value);
        cut->append(static_cast<double>(std::max<std::size_t>(points.size(), 1)) + 0.5,
                    line->value);
        chart->addSeries(cut);
        cut->attachAxis(x);
        cut->attachAxis(y);
    }
    x->setRange(0.5, static_cast<double>(std::max<std::size_t>(points.size(), 1)) + 0.5);
    y->setRange(0, high * 1.1);
    y->applyNiceNumbers();
    return chart;
}

}  // namespace veltro
