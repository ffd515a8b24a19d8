// SPDX-License-Identifier: MIT
#include "curveplot.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The raw colour also marks the left tick labels and the left axis title, and the density colour
// the right ones, so each axis reads with its curve. The baseline colour is translucent.
const QColor rawColor(31, 96, 176);
const QColor densityColor(200, 56, 40);
const QColor baselineColor(255, 214, 102, 110);
const QColor gridColor(228, 228, 228);

// The baseline window of the optical density: one x unit from x 3.0, or from the start of the
// first segment when that lies later.
constexpr double baselineStart = 3.0;
constexpr double baselineLength = 1.0;

// An axis range with round tick marks.
struct Axis
{
    // Returned as is when there are no points or the range is unusable, giving eleven ticks from 0
    // to 1.
    double low = 0.0;
    double high = 1.0;
    double tick = 0.1;
};

// A tick spacing of 1, 2 or 5 times a power of ten that cuts span into at most about count
// parts.
double niceTick(double span, int count)
{
    // Worked example: span 5.9 and count 12 give rough 0.49, magnitude 0.1 and fraction 4.9, which
    // rounds up to 5, so the tick is 0.5. A fraction above 5 jumps to the next power of ten.
    const double rough = span / count;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    const double fraction = rough / magnitude;
    const double nice = fraction <= 1.0 ? 1.0
        : fraction <= 2.0               ? 2.0
        : fraction <= 5.0               ? 5.0
                                        : 10.0;
    return nice * magnitude;
}

Axis niceAxis(double low, double high, int ticks)
{
    // The negated comparison also catches NaN bounds, which compare false; a reversed or infinite
    // range falls back to the default axis.
    if (!(low <= high) || !std::isfinite(high - low))
        return Axis();
    // The flatness test is relative to the size of high. For example, readings all at 1000 get a
    // pad of 100, so 900 to 1100; with 8 ticks that gives a tick of 50 and an axis from 900 to
    // 1100.
    if (high - low < 1e-9 * std::max(1.0, std::abs(high))) {
        // A flat line still gets an axis around it.
        const double pad = std::max(1.0, std::abs(high) * 0.1);
        low -= pad;
        high += pad;
    }
    Axis axis;
    axis.tick = niceTick(high - low, ticks);
    // Floor and ceil push the ends outward to tick multiples, so every point stays inside the
    // axis.
    axis.low = std::floor(low / axis.tick) * axis.tick;
    axis.high = std::ceil(high / axis.tick) * axis.tick;
    return axis;
}

// The smallest and largest finite x and y of the curve's points.
struct Extent
{
    // The bounds start at opposite infinities, so the first finite point sets all four. With no
    // points xLow stays above xHigh, which is what isEmpty tests.
    double xLow = std::numeric_limits<double>::infinity();
    double xHigh = -std::numeric_limits<double>::infinity();
    double yLow = std::numeric_limits<double>::infinity();
    double yHigh = -std::numeric_limits<double>::infinity();

    bool isEmpty() const { return xLow > xHigh; }
    void add(const ClotCurve &curve)
    {
        for (const ClotCurve::Segment &segment : curve.segments()) {
            for (int i = 0; i < segment.values.size(); ++i) {
                // x is computed per point exactly as drawCurve does. A non-finite coordinate is
                // skipped, so it cannot stretch the axes to infinity.
                const double x = segment.start + i * segment.step;
                const double y = segment.values.at(i);
                if (!std::isfinite(x) || !std::isfinite(y))
                    continue;
                xLow = std::min(xLow, x);
                xHigh = std::max(xHigh, x);
                yLow = std::min(yLow, y);
                yHigh = std::max(yHigh, y);
            }
        }
    }
};

// Maps curve coordinates into the plot rectangle of the image.
class Frame
{
public:
    Frame(const QRectF &area, const Axis &x, const Axis &y) : m_area(area), m_x(x), m_y(y) { }

    double px(double x) const
    {
        // The value is linear in the axis range: the axis low maps to the left edge and the axis
        // high to the right edge.
        return m_area.left() + (x - m_x.low) / (m_x.high - m_x.low) * m_area.width();
    }
    double py(double y) const
    {
        // Subtracted from the bottom because image y grows downward, so larger values plot higher.
        return m_area.bottom() - (y - m_y.low) / (m_y.high - m_y.low) * m_area.height();
    }

private:
    QRectF m_area;
    Axis m_x;
    Axis m_y;
};

// The values of an axis from low to high in tick steps, counted rather than summed so that
// rounding errors do not add up.
QVector<double> tickValues(const Axis &axis)
{
    QVector<double> values;
    // Rounded rather than truncated, because a quotient such as 11.9999 would otherwise drop the
    // last tick. An axis from 0 to 6 with tick 0.5 gives count 12 and 13 values.
    const int count = static_cast<int>(std::lround((axis.high - axis.low) / axis.tick));
    for (int i = 0; i <= count; ++i)
        values.append(axis.low + i * axis.tick);
    return values;
}

QString tickLabel(double value, const Axis &axis)
{
    // A value that is 0 but for the rounding of the tick steps.
    if (std::abs(value) < axis.tick * 1e-6)
        value = 0.0;
    return QString::number(value, 'g', 6);
}

// Each segment as a line of its own: segments need not join. A value that is not finite breaks
// the line.
void drawCurve(QPainter &painter, const ClotCurve &curve, const Frame &frame, const QColor &color)
{
    painter.setPen(QPen(color, 1.6));
    for (const ClotCurve::Segment &segment : curve.segments()) {
        QPainterPath path;
        // After a non-finite point the next finite one starts a new subpath with moveTo, so no
        // line bridges the gap.
        bool drawing = false;
        for (int i = 0; i < segment.values.size(); ++i) {
            const double x = segment.start + i * segment.step;
            const double y = segment.values.at(i);
            if (!std::isfinite(x) || !std::isfinite(y)) {
                drawing = false;
                continue;
            }
            const QPointF point(frame.px(x), frame.py(y));
            if (drawing)
                path.lineTo(point);
            else
                path.moveTo(point);
            drawing = true;
        }
        // One path per segment, so no line joins the end of one segment to the start of the next.
        painter.drawPath(path);
    }
}

void drawLegendEntry(QPainter &painter, const QPointF &at, const QColor &color, const QString &text)
{
    painter.setPen(QPen(color, 3));
    painter.drawLine(at, at + QPointF(24, 0));
    painter.setPen(Qt::black);
    painter.drawText(at + QPointF(30, 5), text);
}

} // namespace

QImage plotCurve(const ClotCurve &raw, const ClotCurve &density, const QString &title)
{
    QImage image(plotWidth, plotHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    const QFontMetrics metrics(font);

    // The margins are 90 on the left and right, 60 on top and 70 below, leaving room for the tick
    // labels, the axis titles and the legend. With 1000 by 600 the plot is 820 by 470.
    const QRectF area(90, 60, plotWidth - 180, plotHeight - 130);

    Extent rawExtent;
    rawExtent.add(raw);
    Extent densityExtent;
    densityExtent.add(density);
    // The x axis covers both curves, because they share it.
    Extent all = rawExtent;
    all.add(density);

    // Including 0 starts the time axis at the origin. For points from 0 to 5.9 s the axis is 0 to
    // 6 with ticks of 0.5.
    const Axis xAxis = all.isEmpty() ? Axis() : niceAxis(std::min(all.xLow, 0.0), all.xHigh, 12);
    const Axis rawAxis
        = rawExtent.isEmpty() ? Axis() : niceAxis(rawExtent.yLow, rawExtent.yHigh, 8);
    // Including 0 keeps the density scale anchored at zero even when all densities are positive.
    const Axis densityAxis = densityExtent.isEmpty()
        ? Axis()
        : niceAxis(std::min(densityExtent.yLow, 0.0), densityExtent.yHigh, 8);
    // Both frames share the area and the x axis and differ only in y, so a time maps to the same
    // column on either curve.
    const Frame rawFrame(area, xAxis, rawAxis);
    const Frame densityFrame(area, xAxis, densityAxis);

    // The baseline window, under everything else.
    const QVector<ClotCurve::Segment> segments
        = raw.isEmpty() ? density.segments() : raw.segments();
    if (!segments.isEmpty() && std::isfinite(segments.first().start)) {
        // With a first segment starting at 0, this gives 3.0, so the window spans 3 to 4 s.
        const double from = std::max(segments.first().start, baselineStart);
        const QRectF window(QPointF(rawFrame.px(from), area.top()),
                            QPointF(rawFrame.px(from + baselineLength), area.bottom()));
        // Clipped to the plot, so a window beyond the end of the x axis does not paint into the
        // margin.
        painter.fillRect(window.intersected(area), baselineColor);
        painter.setPen(QColor(150, 110, 0));
        painter.drawText(window.topLeft() + QPointF(3, 15), QStringLiteral("baseline"));
    }

    // Grid and ticks: x below, raw counts on the left, optical density on the right.
    const QVector<double> xTicks = tickValues(xAxis);
    for (double x : xTicks) {
        // rawFrame serves for x, since the density frame maps x the same way.
        const double px = rawFrame.px(x);
        painter.setPen(gridColor);
        painter.drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
        painter.setPen(Qt::black);
        painter.drawLine(QPointF(px, area.bottom()), QPointF(px, area.bottom() + 5));
        const QString label = tickLabel(x, xAxis);
        painter.drawText(QPointF(px - metrics.horizontalAdvance(label) / 2.0, area.bottom() + 20),
                         label);
    }
    if (!raw.isEmpty()) {
        for (double y : tickValues(rawAxis)) {
            const double py = rawFrame.py(y);
            painter.setPen(gridColor);
            painter.drawLine(QPointF(area.left(), py), QPointF(area.right(), py));
            painter.setPen(rawColor);
            painter.drawLine(QPointF(area.left() - 5, py), QPointF(area.left(), py));
            const QString label = tickLabel(y, rawAxis);
            painter.drawText(QPointF(area.left() - 9 - metrics.horizontalAdvance(label), py + 4),
                             label);
        }
    }
    // The density gets tick marks on the right but no grid lines, so only one grid crosses the
    // plot.
    for (double y : tickValues(densityAxis)) {
        const double py = densityFrame.py(y);
        painter.setPen(densityColor);
        painter.drawLine(QPointF(area.right(), py), QPointF(area.right() + 5, py));
        painter.drawText(QPointF(area.right() + 9, py + 4), tickLabel(y, densityAxis));
    }

    painter.setPen(Qt::black);
    painter.drawRect(area);
    const QString xTitle = QStringLiteral("time (s)");
    painter.drawText(
        QPointF(area.center().x() - metrics.horizontalAdvance(xTitle) / 2.0, area.bottom() + 42),
        xTitle);
    if (!raw.isEmpty()) {
        painter.save();
        // Rotated to read bottom to top beside the left axis. Shifting by half the text width
        // centres the title on the plot's middle.
        painter.translate(24, area.center().y());
        painter.rotate(-90);
        painter.setPen(rawColor);
        const QString rawTitle = QStringLiteral("raw reading (detector counts)");
        painter.drawText(QPointF(-metrics.horizontalAdvance(rawTitle) / 2.0, 0), rawTitle);
        painter.restore();
    }
    painter.save();
    painter.translate(plotWidth - 20, area.center().y());
    painter.rotate(90);
    painter.setPen(densityColor);
    const QString densityTitle = QStringLiteral("optical density (absorbance units)");
    painter.drawText(QPointF(-metrics.horizontalAdvance(densityTitle) / 2.0, 0), densityTitle);
    painter.restore();

    // The clip keeps the curve strokes inside the plot frame; it is turned off again before the
    // title and legend are drawn.
    painter.setClipRect(area);
    if (!raw.isEmpty())
        drawCurve(painter, raw, rawFrame, rawColor);
    // Drawn after the raw curve, so the density lies on top where the two cross.
    drawCurve(painter, density, densityFrame, densityColor);
    painter.setClipping(false);

    QFont titleFont = font;
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    painter.setFont(titleFont);
    painter.setPen(Qt::black);
    painter.drawText(QPointF(area.left(), 30), title);
    painter.setFont(font);
    // The legend entries sit 140 pixels apart on the line of the title, ending left of the plot's
    // right edge.
    const double legendX = area.right() - 300;
    if (!raw.isEmpty())
        drawLegendEntry(painter, QPointF(legendX, 26), rawColor, QStringLiteral("raw reading"));
    drawLegendEntry(painter, QPointF(legendX + 140, 26), densityColor,
                    QStringLiteral("optical density"));
    return image;
}
