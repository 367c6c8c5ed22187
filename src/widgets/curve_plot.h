#pragma once

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <map>
#include <string>
#include <vector>

#include "plot_data.h"

#include <qwt_plot.h>

class QLabel;
class QwtPlotCurve;
class QwtPlotGrid;
class QwtPlotMarker;
class QwtPlotMagnifier;
class QwtPlotPanner;
class QwtPlotPicker;

namespace widgets {

// The readout under the pointer: "22.5 GHz, -1.25 dB" (locale-free), in the plot's unit.
QString readout_text(double frequency_GHz, double value,
                     const QString& unit = QStringLiteral("dB"));

// Where the markers' labels go, in canvas coordinates: each beside its marker (`anchors`, the
// markers' centres), `gap` away from it, above and to the right where there is room, else to the
// left or below, or moved up or down past the labels placed before it (in the given order);
// always inside `canvas` where the label fits in it at all, and over no other label where the
// canvas leaves room for that.
std::vector<QRectF> marker_label_rects(const std::vector<QPointF>& anchors,
                                       const std::vector<QSizeF>& sizes, const QRectF& canvas,
                                       double gap);

// The colours of a plot; the curves' by curve name, the rest in `other_curve`.
struct PlotColors {
    QColor canvas{Qt::black};
    QColor grid{Qt::darkGray};
    QColor title{Qt::white};
    QColor marker{Qt::white};
    QColor measured{Qt::gray};
    std::map<std::string, QColor> curves;
    QColor other_curve{Qt::white};
};

// One plot of dB over frequency in GHz: curves with a legend below, their markers, faint measured
// points, a vertical line at the frequency in use, or a centred text saying why there is
// nothing to show. A curve breaks where a point has no place on the axes (a cable that passes
// nothing there). Mouse wheel zooms, dragging pans, a double click goes back to the whole
// curves (or the content's range); the pointer's frequency and value follow it.
class CurvePlot : public QwtPlot {
    Q_OBJECT
  public:
    explicit CurvePlot(QWidget* parent = nullptr);
    ~CurvePlot() override;

    // Shown when the content has no title.
    void set_default_title(const QString& title);
    void set_value_axis_title(const QString& title);
    // The unit of the values in the readout and the markers' labels: "dB" unless set.
    void set_value_unit(const QString& unit);
    void set_colors(const PlotColors& colors);
    const PlotColors& colors() const { return colors_; }

    // Draws the content. The same content again draws nothing; new content keeps a zoom the
    // operator made unless its curves or its range differ from the last ones.
    void set_content(const PlotContent& content);
    const PlotContent& content() const { return content_; }

    // The whole curves (or the content's range) again, as a double click does.
    void reset_view();

    // What is drawn, by curve name (null: none of that name).
    const QwtPlotCurve* curve(const QString& name) const;
    const QwtPlotMarker* marker(const QString& name) const;
    const QwtPlotMarker* frequency_line() const { return frequency_line_; }
    // The markers' labels as last drawn: their texts and places in the canvas, in curve order.
    QStringList marker_label_texts() const;
    std::vector<QRectF> marker_label_places() const;
    // The text in place of the curves; empty while curves are shown.
    QString empty_text() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void set_axis_title(int axis, const QString& title);
    void rebuild();
    void apply_colors();
    QColor color_of(const std::string& name) const;

    PlotContent content_;
    PlotColors colors_;
    QString default_title_;
    QwtPlotGrid* grid_;
    QLabel* empty_label_;
    QwtPlotMagnifier* magnifier_;
    QwtPlotPanner* panner_;
    QwtPlotPicker* picker_;
    // Items of the content, owned by the plot.
    std::map<QString, QwtPlotCurve*> curves_;
    std::map<QString, QwtPlotMarker*> markers_;
    std::vector<QwtPlotCurve*> measured_;
    QwtPlotMarker* frequency_line_ = nullptr;
    class MarkerLabels;
    MarkerLabels* marker_labels_ = nullptr;  // drawn over everything else, owned by the plot
    bool shown_ = false;  // once shown, the legend's entries are drawn as they come
};

}  // namespace widgets
