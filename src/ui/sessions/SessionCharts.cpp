#include "ui/sessions/SessionCharts.h"

#include <QChart>
#include <QDateTime>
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

QChart* CreateTrialChart(const TrialPlot& plot, ForceUnit unit) {
    auto* chart = new QChart();
    chart->setTitle(QStringLiteral("Trials"));
    chart->legend()->setAlignment(Qt::AlignBottom);

    auto* x = new QValueAxis();
    x->setTitleText(QStringLiteral("Record"));
    x->setLabelFormat(QStringLiteral("%d"));
    auto* y = new QValueAxis();
    y->setTitleText(QStringLiteral("Force (%1)").arg(QString::fromLatin1(UnitName(unit))));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);

    for (const Hand hand : {Hand::Left, Hand::Right}) {
        auto* points = new QScatterSeries();
        points->setName(QStringLiteral("%1 hand").arg(
            hand == Hand::Left ? QStringLiteral("Left") : QStringLiteral("Right")));
        points->setColor(ColourOf(hand));
        points->setBorderColor(ColourOf(hand));
        points->setMarkerSize(11);
        for (const PlotPoint& p : hand == Hand::Left ? plot.left : plot.right) {
            points->append(p.x, p.y);
        }
        Attach(*chart, points, x, y);
    }

    bool meanInLegend[2] = {false, false};
    for (const TrialPlot::MeanLine& mean : plot.means) {
        auto* line = new QLineSeries();
        line->append(mean.from.x, mean.from.y);
        line->append(mean.to.x, mean.to.y);
        QPen pen(ColourOf(mean.hand));
        pen.setWidthF(2.0);
        pen.setStyle(Qt::DashLine);
        line->setPen(pen);
        const int side = mean.hand == Hand::Left ? 0 : 1;
        line->setName(QStringLiteral("Mean, %1").arg(QString::fromLatin1(HandName(mean.hand))));
        Attach(*chart, line, x, y);
        if (meanInLegend[side]) {
            HideFromLegend(*chart, line);
        }
        meanInLegend[side] = true;
    }

    auto* device = new QScatterSeries();
    device->setName(QStringLiteral("Device AV"));
    device->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    device->setColor(Qt::white);
    device->setBorderColor(kDeviceColour);
    device->setMarkerSize(10);
    for (const PlotPoint& p : plot.deviceAverage) {
        device->append(p.x, p.y);
    }
    Attach(*chart, device, x, y);
    if (device->count() == 0) {
        HideFromLegend(*chart, device);
    }

    x->setRange(0.5, plot.xMax + 0.5);
    x->setTickCount(static_cast<int>(std::min(plot.xMax, 12.0)) + 1);
    x->applyNiceNumbers();
    y->setRange(0, plot.yMax * 1.1);
    y->applyNiceNumbers();
    return chart;
}

QChart* CreateSubjectTrendChart(const QString& subject, const TrendPlot& plot, ForceUnit unit) {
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

    for (const Hand hand : {Hand::Left, Hand::Right}) {
        auto* line = new QLineSeries();
        line->setName(hand == Hand::Left ? QStringLiteral("Left hand")
                                         : QStringLiteral("Right hand"));
        QPen pen(ColourOf(hand));
        pen.setWidthF(2.0);
        line->setPen(pen);
        line->setPointsVisible(true);
        QList<QPointF> points;
        for (const PlotPoint& p : hand == Hand::Left ? plot.left : plot.right) {
            points.append(QPointF(p.x, p.y));
        }
        line->replace(points);  // one update for all of them
        chart->addSeries(line);
        line->attachAxis(x);
        line->attachAxis(y);
    }
    if (plot.xMax > plot.xMin) {
        x->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(plot.xMin)),
                    QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(plot.xMax)));
    }
    y->setRange(0, plot.yMax * 1.1);
    y->applyNiceNumbers();
    return chart;
}

}  // namespace veltro
