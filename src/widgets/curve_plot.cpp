/*
 * Draws frequency curves with Qwt: each PlotContent becomes sets of measured points, one
 * BrokenCurve per named curve, optional point markers and a vertical line at the frequency in use.
 * set_content compares the new content with the shown one and calls rebuild, which deletes and
 * recreates every curve and marker item, and then apply_colors, which sets pens, symbols, titles
 * and the marker labels from the stored colours. The view returns to the content's frequency range
 * only when the curve names, the range or the presence of measured points change, so zoom and pan
 * survive value updates. MarkerLabels lays out all marker labels together at each draw through
 * marker_label_rects.
 */
#include "widgets/curve_plot.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <optional>

#include "unit_text.h"

#include <qwt_legend.h>
#include <qwt_picker_machine.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_magnifier.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_panner.h>
#include <qwt_plot_picker.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>

namespace widgets {

namespace {

constexpr double kHzPerGHz = 1e9;
const QString kMeasuredTitle = QStringLiteral("Measured points");

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

// Tick labels as the program writes numbers everywhere, never in the user's locale.
class NumberScaleDraw : public QwtScaleDraw {
  public:
    QwtText label(double value) const override { return text(format_decimals(value, 6, true)); }
};

// The frequency and value under the pointer, beside it.
class Readout : public QwtPlotPicker {
  public:
    // The tracker machine follows the pointer without any click, and AlwaysOn shows the text
    // whenever the pointer is over the canvas; rebuild switches it off while the plot is empty.
    explicit Readout(QWidget* canvas)
        : QwtPlotPicker(QwtPlot::xBottom, QwtPlot::yLeft, QwtPicker::NoRubberBand,
                        QwtPicker::AlwaysOn, canvas) {
        setStateMachine(new QwtPickerTrackerMachine);
    }
    void set_background(const QColor& color) { background_ = color; }
    void set_unit(const QString& unit) { unit_ = unit; }
    const QString& unit() const { return unit_; }

  protected:
    QwtText trackerTextF(const QPointF& position) const override {
        // The position is already in plot coordinates, so x is in GHz, as the samples are stored.
        QwtText readout(readout_text(position.x(), position.y(), unit_));
        readout.setBackgroundBrush(background_);
        return readout;
    }

  private:
    QColor background_;
    // dB until set_value_unit changes it; the marker labels read the same unit.
    QString unit_ = QStringLiteral("dB");
};

// Drops any point with a non-finite frequency or value and converts Hz to GHz; 24e9 Hz becomes
// 24.0.
QVector<QPointF> samples_of(const std::vector<PlotPoint>& points) {
    QVector<QPointF> samples;
    samples.reserve(static_cast<int>(points.size()));
    // An S21 of exactly 0 is minus infinity dB: it has no place on the axis.
    for (const PlotPoint& p : points)
        if (std::isfinite(p.frequency_Hz) && std::isfinite(p.value_dB))
            samples.append(QPointF(p.frequency_Hz / kHzPerGHz, p.value_dB));
    return samples;
}

// A curve drawn as one line for each of its drawn runs (see drawn_runs()): no line bridges a
// point that has no place on the axes, such as a frequency where a cable passes nothing. A
// run of a single point shows as a dot.
class BrokenCurve : public QwtPlotCurve {
  public:
    // Concatenates the runs into one sample array and records where each ends: runs of 3 points
    // and 1 point give samples 0 to 3 and run_ends_ {3, 4}.
    BrokenCurve(const QString& title, const std::vector<PlotPoint>& points) : QwtPlotCurve(title) {
        QVector<QPointF> samples;
        for (const auto& run : drawn_runs(points)) {
            samples += samples_of(run);
            run_ends_.push_back(samples.size());
        }
        setSamples(samples);
    }

  protected:
    // Draws each run on its own, clipped to the range from..to that Qwt asks for, where a negative
    // to means the last sample. With run_ends_ {3, 4} and the full range, samples 0 to 2 become
    // one line and sample 3, a run of one, a dot.
    void drawSeries(QPainter* painter, const QwtScaleMap& x_map, const QwtScaleMap& y_map,
                    const QRectF& canvas_rect, int from, int to) const override {
        if (to < 0) to = static_cast<int>(dataSize()) - 1;
        int begin = 0;
        for (const int end : run_ends_) {
            const int first = std::max(from, begin);
            const int last = std::min(to, end - 1);
            if (first < last) {
                QwtPlotCurve::drawSeries(painter, x_map, y_map, canvas_rect, first, last);
            } else if (first == last && end - begin == 1) {
                const QPointF p = sample(first);
                painter->save();
                painter->setPen(Qt::NoPen);
                // Filled with the pen colour and no outline, with a radius of the pen width, so
                // the dot matches the curve's line.
                painter->setBrush(pen().color());
                painter->setRenderHint(QPainter::Antialiasing);
                painter->drawEllipse(QPointF(x_map.transform(p.x()), y_map.transform(p.y())),
                                     pen().widthF(), pen().widthF());
                painter->restore();
            }
            begin = end;
        }
    }

  private:
    std::vector<int> run_ends_;  // one past each run's last sample
};

// How far a label keeps from its marker's centre: clear of the marker's symbol.
constexpr double kLabelGap = 7.0;
// Room around a label's text on its background.
constexpr double kLabelPadding = 3.0;

std::vector<std::string> names_of(const PlotContent& content) {
    // Only the names: set_content compares them to tell whether the view must be reset.
    std::vector<std::string> names;
    for (const PlotCurve& curve : content.curves) names.push_back(curve.name);
    return names;
}

}  // namespace

// The markers' labels, drawn over the curves as one, so that they can be laid out together:
// inside the canvas and clear of each other (marker_label_rects()).
class CurvePlot::MarkerLabels : public QwtPlotItem {
  public:
    MarkerLabels() {
        // Z 40 puts the labels above markers (30), curves (20), the frequency line (10) and
        // measured points (5); they take no legend entry and no part in autoscaling.
        setZ(40);
        setItemAttribute(QwtPlotItem::Legend, false);
        setItemAttribute(QwtPlotItem::AutoScale, false);
    }

    struct Label {
        QPointF value;  // the marker's frequency (GHz) and value
        QwtText text;
    };
    void set_labels(std::vector<Label> labels) {
        labels_ = std::move(labels);
        // The old places belong to the old labels; the next draw computes new ones.
        places_.clear();
    }
    const std::vector<Label>& labels() const { return labels_; }
    const std::vector<QRectF>& places() const { return places_; }

    void draw(QPainter* painter, const QwtScaleMap& x_map, const QwtScaleMap& y_map,
              const QRectF& canvas_rect) const override {
        // Recomputed at every draw, because pan, zoom or a resize move the anchors in pixels.
        places_.clear();
        std::vector<QPointF> anchors;
        std::vector<QSizeF> sizes;
        std::vector<const QwtText*> texts;
        // A marker panned or zoomed out of sight takes its label with it.
        const QRectF seen = canvas_rect.adjusted(-1, -1, 1, 1);
        for (const Label& label : labels_) {
            const QPointF anchor(x_map.transform(label.value.x()),
                                 y_map.transform(label.value.y()));
            if (!seen.contains(anchor)) continue;
            anchors.push_back(anchor);
            const QSizeF text_size = label.text.textSize(painter->font());
            // Padding on both sides horizontally but once vertically: a text of 80×14 gets an
            // 86×17 box.
            sizes.emplace_back(text_size.width() + 2 * kLabelPadding,
                               text_size.height() + kLabelPadding);
            texts.push_back(&label.text);
        }
        // places_ is mutable because Qwt's draw is const; texts[i] is drawn into the rectangle
        // chosen for anchors[i], so the three lists must stay in step.
        places_ = marker_label_rects(anchors, sizes, canvas_rect, kLabelGap);
        for (std::size_t i = 0; i < places_.size(); ++i) texts[i]->draw(painter, places_[i]);
    }

  private:
    std::vector<Label> labels_;
    mutable std::vector<QRectF> places_;
};

// Places the labels one at a time in input order, so earlier labels get the better spots. Each
// tries above right, above left, below right and below left of its anchor, then rows shifted
// further up and down, taking the first candidate that lies inside the canvas and overlaps no
// placed label. Failing that, the candidates are pushed inside the canvas and the first clear one
// is taken; failing that, above right pushed inside, even though it overlaps.
std::vector<QRectF> marker_label_rects(const std::vector<QPointF>& anchors,
                                       const std::vector<QSizeF>& sizes, const QRectF& canvas,
                                       double gap) {
    std::vector<QRectF> placed;
    placed.reserve(anchors.size());
    const auto fits = [&](const QRectF& r) {
        return r.left() >= canvas.left() && r.right() <= canvas.right() &&
               r.top() >= canvas.top() && r.bottom() <= canvas.bottom();
    };
    const auto clear = [&](const QRectF& r) {
        return std::none_of(placed.begin(), placed.end(),
                            [&](const QRectF& other) { return !(r & other).isEmpty(); });
    };
    // Moved into the canvas as far as it fits there.
    const auto inside = [&](QRectF r) {
        // Right before left and bottom before top, so a label larger than the canvas ends up
        // aligned to its left and top edges.
        if (r.right() > canvas.right()) r.moveRight(canvas.right());
        if (r.left() < canvas.left()) r.moveLeft(canvas.left());
        if (r.bottom() > canvas.bottom()) r.moveBottom(canvas.bottom());
        if (r.top() < canvas.top()) r.moveTop(canvas.top());
        return r;
    };
    // Only as many labels as both lists hold; the result has one rectangle per such pair.
    for (std::size_t i = 0; i < anchors.size() && i < sizes.size(); ++i) {
        const QPointF a = anchors[i];
        const double w = sizes[i].width();
        const double h = sizes[i].height();
        // Anchor (100, 50), w 86, h 17, gap 7: right_above is (107, 26, 86, 17), ending 7 above
        // and right of the anchor; the below variants move down by 2·7+17 = 31, starting at y 57.
        const QRectF right_above(a.x() + gap, a.y() - gap - h, w, h);
        const QRectF left_above(a.x() - gap - w, a.y() - gap - h, w, h);
        std::vector<QRectF> beside{right_above, left_above, right_above.translated(0, 2 * gap + h),
                                   left_above.translated(0, 2 * gap + h)};
        // Past the labels already placed: a row further up or down at a time.
        for (std::size_t row = 1; row <= placed.size() + 1; ++row) {
            // The rows grow with the labels already placed: with two placed they reach 3×(h+2)
            // away from the first candidates.
            const double shift = static_cast<double>(row) * (h + 2.0);
            for (const QRectF& r : {right_above, left_above}) {
                beside.push_back(r.translated(0, -shift));
                beside.push_back(r.translated(0, 2 * gap + h + shift));
            }
        }
        std::optional<QRectF> chosen;
        for (const QRectF& r : beside)
            if (fits(r) && clear(r)) {
                chosen = r;
                break;
            }
        if (!chosen)
            for (const QRectF& r : beside)
                if (clear(inside(r))) {
                    chosen = inside(r);
                    break;
                }
        placed.push_back(chosen.value_or(inside(right_above)));
    }
    return placed;
}

// Joined as "<frequency> GHz, <value> <unit>"; the same text serves the pointer readout and the
// marker labels.
QString readout_text(double frequency_GHz, double value, const QString& unit) {
    return text(format_decimals(frequency_GHz, 4, true) + " GHz, " +
                format_decimals(value, 2, true) + " ") +
           unit;
}

CurvePlot::CurvePlot(QWidget* parent) : QwtPlot(parent) {
    // With autoreplot off, every change below and in the setters is followed by an explicit replot
    // or reset_view.
    setAutoReplot(false);
    auto* plot_canvas = new QwtPlotCanvas;
    plot_canvas->setFrameStyle(QFrame::NoFrame);
    setCanvas(plot_canvas);
    set_axis_title(xBottom, QStringLiteral("Frequency (GHz)"));
    setAxisScaleDraw(xBottom, new NumberScaleDraw);
    setAxisScaleDraw(yLeft, new NumberScaleDraw);
    // The plots share the tab: no size of their own beyond what their axes need.
    setMinimumSize(200, 150);

    grid_ = new QwtPlotGrid;
    grid_->enableXMin(false);
    grid_->enableYMin(false);
    grid_->attach(this);

    // Below the frequency axis, where it hides no curve.
    insertLegend(new QwtLegend, QwtPlot::BottomLegend);

    // A label on the canvas, centred by its own layout, shows content_.empty_text while there are
    // no curves and lets mouse events through to the canvas.
    empty_label_ = new QLabel(plot_canvas);
    empty_label_->setObjectName(QStringLiteral("emptyText"));
    empty_label_->setAlignment(Qt::AlignCenter);
    empty_label_->setWordWrap(true);
    empty_label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(plot_canvas);
    layout->addWidget(empty_label_, 0, Qt::AlignCenter);

    marker_labels_ = new MarkerLabels;
    marker_labels_->attach(this);

    magnifier_ = new QwtPlotMagnifier(plot_canvas);
    magnifier_->setMouseButton(Qt::NoButton);  // the wheel only
    // Turned forward (away from the operator) the wheel zooms in, as in most programs.
    magnifier_->setWheelFactor(1.0 / 0.9);
    panner_ = new QwtPlotPanner(plot_canvas);
    picker_ = new Readout(plot_canvas);
    // Filters the canvas so that a double-click can reset the view (eventFilter).
    plot_canvas->installEventFilter(this);

    // The first build hides the axes and tools for the still empty content before the axes are set
    // to autoscale.
    rebuild();
    reset_view();
}

CurvePlot::~CurvePlot() = default;

void CurvePlot::set_default_title(const QString& title) {
    // The title used when the content has none; apply_colors is where titles are set.
    default_title_ = title;
    apply_colors();
    replot();
}

void CurvePlot::set_value_axis_title(const QString& title) {
    set_axis_title(yLeft, title);
}

void CurvePlot::set_value_unit(const QString& unit) {
    // An unchanged unit returns early and skips the replot.
    if (unit == static_cast<Readout*>(picker_)->unit()) return;
    static_cast<Readout*>(picker_)->set_unit(unit);
    apply_colors();  // the markers' labels
    replot();
}

// Axis titles in the widget's font, not bold, whereas apply_colors makes the plot title bold.
void CurvePlot::set_axis_title(int axis, const QString& title) {
    QwtText text(title);
    QFont normal = font();
    normal.setBold(false);
    text.setFont(normal);
    setAxisTitle(axis, text);
}

void CurvePlot::set_colors(const PlotColors& colors) {
    // Stored so that apply_colors can apply them again to the items each rebuild recreates.
    colors_ = colors;
    apply_colors();
    replot();
}

void CurvePlot::set_content(const PlotContent& content) {
    // Equal content is ignored; anything else rebuilds every item. New values for the same curves
    // over the same range keep the operator's zoom, while adding a curve, changing the range, or
    // measured points appearing or vanishing resets it.
    if (content == content_) return;
    const bool same_view = names_of(content) == names_of(content_) &&
                           content.range_Hz == content_.range_Hz &&
                           content.measured.empty() == content_.measured.empty();
    content_ = content;
    rebuild();
    if (same_view)
        replot();  // an axis the operator zoomed or panned stays where it is
    else
        reset_view();
}

void CurvePlot::reset_view() {
    // With a range, the frequency axis is fixed to it in GHz, 24e9 to 28.5e9 Hz giving 24 to 28.5;
    // without one it autoscales to the curves. The value axis always autoscales.
    if (content_.range_Hz)
        setAxisScale(xBottom, content_.range_Hz->first / kHzPerGHz,
                     content_.range_Hz->second / kHzPerGHz);
    else
        setAxisAutoScale(xBottom, true);
    setAxisAutoScale(yLeft, true);
    replot();
}

void CurvePlot::rebuild() {
    // Detaching with autoDelete deletes the old curve and marker items, measured points included,
    // so the maps and frequency_line_ are emptied before they can point at freed items; the grid
    // and MarkerLabels are neither and stay.
    detachItems(QwtPlotItem::Rtti_PlotCurve, true);
    detachItems(QwtPlotItem::Rtti_PlotMarker, true);
    curves_.clear();
    markers_.clear();
    measured_.clear();
    frequency_line_ = nullptr;

    // With no curves the plot shows only the empty text: axes, grid, zoom, pan and the pointer
    // readout are off. Measured points alone do not count.
    const bool empty = content_.curves.empty();
    empty_label_->setText(text(content_.empty_text));
    empty_label_->setVisible(empty);
    enableAxis(xBottom, !empty);
    enableAxis(yLeft, !empty);
    grid_->setVisible(!empty);
    magnifier_->setEnabled(!empty);
    panner_->setEnabled(!empty);
    picker_->setTrackerMode(empty ? QwtPicker::AlwaysOff : QwtPicker::AlwaysOn);
    if (empty) {
        apply_colors();
        return;
    }

    for (const PlotCurve& points : content_.measured) {
        // Only the first measured set gets a legend entry, titled "Measured points"; the others
        // take the same look without adding entries.
        auto* item = new QwtPlotCurve(measured_.empty() ? kMeasuredTitle : text(points.name));
        item->setStyle(QwtPlotCurve::NoCurve);
        item->setItemAttribute(QwtPlotItem::Legend, measured_.empty());
        item->setLegendAttribute(QwtPlotCurve::LegendShowSymbol);
        item->setSamples(samples_of(points.points));
        item->setZ(5);
        item->attach(this);
        measured_.push_back(item);
    }
    for (const PlotCurve& curve : content_.curves) {
        const QString name = text(curve.name);
        auto* item = new BrokenCurve(name, curve.points);
        item->setRenderHint(QwtPlotItem::RenderAntialiased);
        item->setPaintAttribute(QwtPlotCurve::FilterPoints);
        item->setLegendAttribute(QwtPlotCurve::LegendShowLine);
        item->setZ(20);
        item->attach(this);
        // Keyed by name for curve() and for colouring in apply_colors.
        curves_[name] = item;
        // A marker on a non-finite value, such as the minus infinity dB of a zero S21, is left
        // out, along with its label.
        if (curve.marker && std::isfinite(curve.marker->value_dB)) {
            auto* marker = new QwtPlotMarker(name);
            marker->setValue(curve.marker->frequency_Hz / kHzPerGHz, curve.marker->value_dB);
            marker->setZ(30);
            marker->attach(this);
            markers_[name] = marker;
        }
    }
    if (content_.marker_frequency_Hz) {
        frequency_line_ = new QwtPlotMarker(QStringLiteral("frequency in use"));
        frequency_line_->setLineStyle(QwtPlotMarker::VLine);
        frequency_line_->setXValue(*content_.marker_frequency_Hz / kHzPerGHz);
        // Z 10: above the measured points, below the curves.
        frequency_line_->setZ(10);
        frequency_line_->attach(this);
    }
    apply_colors();
}

QColor CurvePlot::color_of(const std::string& name) const {
    // A curve named in colors_.curves gets that colour; any other name gets other_curve.
    const auto found = colors_.curves.find(name);
    return found == colors_.curves.end() ? colors_.other_curve : found->second;
}

void CurvePlot::apply_colors() {
    // Runs after each rebuild and each colour, title or unit change, and remakes symbols and label
    // texts, because rebuild recreated the items and the unit is part of each label.
    setCanvasBackground(colors_.canvas);
    QwtText heading(content_.title.empty() ? default_title_ : text(content_.title));
    QFont heading_font = font();
    heading_font.setBold(true);
    heading.setFont(heading_font);
    heading.setColor(colors_.title);
    setTitle(heading);

    grid_->setMajorPen(colors_.grid, 0, Qt::DotLine);
    QColor label_background = colors_.canvas;
    // Alpha 210 of 255 lets curves show faintly through the readout and label backgrounds.
    label_background.setAlpha(210);
    static_cast<Readout*>(picker_)->set_background(label_background);
    picker_->setTrackerPen(QPen(colors_.marker));

    QColor faint = colors_.measured;
    // Measured points are drawn as faint 3-pixel dots (alpha 70) so that the curves stand out
    // above them.
    faint.setAlpha(70);
    for (QwtPlotCurve* item : measured_)
        item->setSymbol(new QwtSymbol(QwtSymbol::Ellipse, faint, Qt::NoPen, QSize(3, 3)));
    for (const auto& [name, item] : curves_) item->setPen(color_of(name.toStdString()), 2.0);
    std::vector<MarkerLabels::Label> labels;
    // Walks content_.curves rather than markers_ so that the labels come in curve order, which
    // sets their placing priority in marker_label_rects.
    for (const PlotCurve& curve : content_.curves) {
        const auto found = markers_.find(text(curve.name));
        if (found == markers_.end()) continue;
        QwtPlotMarker* marker = found->second;
        marker->setSymbol(new QwtSymbol(QwtSymbol::Ellipse, color_of(curve.name),
                                        QPen(colors_.marker, 1.5), QSize(10, 10)));
        QwtText label(readout_text(curve.marker->frequency_Hz / kHzPerGHz, curve.marker->value_dB,
                                   static_cast<Readout*>(picker_)->unit()));
        label.setColor(colors_.marker);
        label.setBackgroundBrush(label_background);
        // The label's anchor is the marker's own value, already in GHz.
        labels.push_back({marker->value(), label});
    }
    marker_labels_->set_labels(std::move(labels));
    if (frequency_line_) frequency_line_->setLinePen(colors_.marker, 1.0, Qt::DashLine);
}

const QwtPlotCurve* CurvePlot::curve(const QString& name) const {
    // Null when no curve of that name is shown, including while the content is empty.
    const auto found = curves_.find(name);
    return found == curves_.end() ? nullptr : found->second;
}

const QwtPlotMarker* CurvePlot::marker(const QString& name) const {
    const auto found = markers_.find(name);
    return found == markers_.end() ? nullptr : found->second;
}

QStringList CurvePlot::marker_label_texts() const {
    // The texts set by the last apply_colors, including those of markers currently out of sight.
    QStringList texts;
    for (const auto& label : marker_labels_->labels()) texts << label.text.text();
    return texts;
}

std::vector<QRectF> CurvePlot::marker_label_places() const {
    // The places from the last draw; empty until the plot has been drawn since the labels were
    // last set.
    return marker_labels_->places();
}

QString CurvePlot::empty_text() const {
    // Empty while curves are shown, even though the label keeps its text.
    return empty_label_->isHidden() ? QString() : empty_label_->text();
}

void CurvePlot::showEvent(QShowEvent* event) {
    QwtPlot::showEvent(event);
    // Only the first show schedules the rebuild; the queued call runs once the show event has been
    // handled.
    if (shown_) return;
    shown_ = true;
    // Legend entries made before the plot was first shown, or while it is being shown, were
    // never drawn: they are made again once it is on screen.
    QMetaObject::invokeMethod(
        this,
        [this] {
            rebuild();
            replot();
        },
        Qt::QueuedConnection);
}

bool CurvePlot::eventFilter(QObject* watched, QEvent* event) {
    // Only while curves are shown does a double-click on the canvas reset zoom and pan to the
    // content's range; the event is then consumed.
    if (watched == canvas() && event->type() == QEvent::MouseButtonDblClick &&
        !content_.curves.empty()) {
        reset_view();
        return true;
    }
    return QwtPlot::eventFilter(watched, event);
}

}  // namespace widgets
