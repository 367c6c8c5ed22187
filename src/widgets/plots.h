#pragma once

#include <QColor>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

#include "plot_data.h"

namespace Ui {
class Plots;
}

namespace widgets {

class CurvePlot;

// The "Plots" tab: the cable corrections (S21 over frequency) above the converter's gain over
// the present band, and "Export...". The colours come from the style sheet (qproperty-*).
//
// The two plots are built when they are first needed (the tab first shown, a picture saved,
// a plot asked for), not with the window: until then the tab keeps what they are to show.
class Plots : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QColor backgroundColor MEMBER background_color_ WRITE set_background_color)
    Q_PROPERTY(QColor canvasColor MEMBER canvas_color_ WRITE set_canvas_color)
    Q_PROPERTY(QColor gridColor MEMBER grid_color_ WRITE set_grid_color)
    Q_PROPERTY(QColor titleColor MEMBER title_color_ WRITE set_title_color)
    Q_PROPERTY(QColor markerColor MEMBER marker_color_ WRITE set_marker_color)
    Q_PROPERTY(QColor measuredColor MEMBER measured_color_ WRITE set_measured_color)
    Q_PROPERTY(QColor ifInColor MEMBER if_in_color_ WRITE set_if_in_color)
    Q_PROPERTY(QColor loInColor MEMBER lo_in_color_ WRITE set_lo_in_color)
    Q_PROPERTY(QColor xmuOutColor MEMBER xmu_out_color_ WRITE set_xmu_out_color)
    Q_PROPERTY(QColor highGainColor MEMBER high_gain_color_ WRITE set_high_gain_color)
    Q_PROPERTY(QColor lowGainColor MEMBER low_gain_color_ WRITE set_low_gain_color)
  public:
    explicit Plots(QWidget* parent = nullptr);
    ~Plots() override;

    std::unique_ptr<Ui::Plots> ui;

    // Curve names the plots colour.
    static const char* const kIfIn;
    static const char* const kLoIn;
    static const char* const kXmuOut;
    static const char* const kOutputCorrection;
    static const char* const kHighGain;
    static const char* const kLowGain;

    // The plots, built now if they were not yet.
    CurvePlot* corrections_plot();
    CurvePlot* gain_plot();
    bool plots_built() const { return corrections_plot_ != nullptr; }

    void set_corrections(const PlotContent& content);
    const PlotContent& corrections() const;
    void set_gain(const PlotContent& content);
    const PlotContent& gain() const;
    // The last sweep, in a third plot made when a sweep is first shown.
    void set_sweep(const PlotContent& content);
    const PlotContent& sweep() const;

    // Every curve shown, the corrections' first.
    std::vector<PlotCurve> shown_curves() const;
    // Both plots, one above the other, as a PNG picture; false when it cannot be written.
    bool save_image(const QString& path);

    void set_background_color(const QColor& color);
    void set_canvas_color(const QColor& color);
    void set_grid_color(const QColor& color);
    void set_title_color(const QColor& color);
    void set_marker_color(const QColor& color);
    void set_measured_color(const QColor& color);
    void set_if_in_color(const QColor& color);
    void set_lo_in_color(const QColor& color);
    void set_xmu_out_color(const QColor& color);
    void set_high_gain_color(const QColor& color);
    void set_low_gain_color(const QColor& color);

  signals:
    void export_clicked();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void build_plots();
    // A plot of values in `unit`, put at `position` in the tab's column.
    CurvePlot* add_plot(int position, const QString& name, const QString& title,
                        const QString& unit, const QString& axis_title);
    void apply_colors();
    void update_export_enabled();

    CurvePlot* corrections_plot_ = nullptr;
    CurvePlot* gain_plot_ = nullptr;
    PlotContent corrections_;
    PlotContent gain_;

    CurvePlot* sweep_plot_ = nullptr;

    QColor background_color_{Qt::black};
    QColor canvas_color_{Qt::black};
    QColor grid_color_{Qt::darkGray};
    QColor title_color_{Qt::white};
    QColor marker_color_{Qt::white};
    QColor measured_color_{Qt::gray};
    QColor if_in_color_{Qt::cyan};
    QColor lo_in_color_{Qt::yellow};
    QColor xmu_out_color_{Qt::green};
    QColor high_gain_color_{Qt::red};
    QColor low_gain_color_{Qt::cyan};
};

}  // namespace widgets
