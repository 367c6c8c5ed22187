#include "widgets/plots.h"

#include <QImage>
#include <QPainter>

#include "sweep_plot.h"
#include "ui_plots.h"
#include "widgets/curve_plot.h"

#include <qwt_plot_renderer.h>

namespace widgets {

const char* const Plots::kIfIn = "IF In";
const char* const Plots::kLoIn = "LO In";
const char* const Plots::kXmuOut = "XMU Out";
const char* const Plots::kHighGain = "High gain";
const char* const Plots::kLowGain = "Low gain";

namespace {

// The exported picture: both plots at this size each, one above the other.
constexpr int kImageWidth = 1000;
constexpr int kImagePlotHeight = 450;

}  // namespace

Plots::Plots(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::Plots>()) {
    ui->setupUi(this);
    ui->correctionsPlot->set_default_title(QStringLiteral("Cable corrections"));
    ui->correctionsPlot->set_value_axis_title(QStringLiteral("S21 (dB)"));
    ui->gainPlot->set_default_title(QStringLiteral("Converter gain"));
    ui->gainPlot->set_value_axis_title(QStringLiteral("Gain (dB)"));
    apply_colors();
    QObject::connect(ui->exportButton, &QPushButton::clicked, this, &Plots::export_clicked);
    ui->exportButton->setEnabled(false);
}

Plots::~Plots() = default;

void Plots::set_corrections(const PlotContent& content) {
    ui->correctionsPlot->set_content(content);
    ui->exportButton->setEnabled(!shown_curves().empty());
}
const PlotContent& Plots::corrections() const {
    return ui->correctionsPlot->content();
}
void Plots::set_gain(const PlotContent& content) {
    ui->gainPlot->set_content(content);
    ui->exportButton->setEnabled(!shown_curves().empty());
}
const PlotContent& Plots::gain() const {
    return ui->gainPlot->content();
}

void Plots::set_sweep(const PlotContent& content) {
    if (!sweep_plot_) {
        sweep_plot_ = new CurvePlot(this);
        sweep_plot_->setObjectName(QStringLiteral("sweepPlot"));
        sweep_plot_->set_default_title(QStringLiteral("Sweep"));
        sweep_plot_->set_value_axis_title(QStringLiteral("Level (dBm)"));
        // Above the export row, as tall as the other two.
        ui->plotsLayout->insertWidget(2, sweep_plot_, 1);
        apply_colors();
    }
    sweep_plot_->set_content(content);
}
const PlotContent& Plots::sweep() const {
    static const PlotContent none;
    return sweep_plot_ ? sweep_plot_->content() : none;
}

std::vector<PlotCurve> Plots::shown_curves() const {
    std::vector<PlotCurve> curves = corrections().curves;
    const auto& gain_curves = gain().curves;
    curves.insert(curves.end(), gain_curves.begin(), gain_curves.end());
    return curves;
}

bool Plots::save_image(const QString& path) {
    ensurePolished();  // the style sheet's colours, also before the tab was ever shown
    QImage image(kImageWidth, 2 * kImagePlotHeight, QImage::Format_ARGB32);
    image.fill(background_color_);
    {
        QPainter painter(&image);
        QwtPlotRenderer renderer;
        // The window's colour filled above, not the widget palette's light default.
        renderer.setDiscardFlag(QwtPlotRenderer::DiscardBackground, true);
        // A margin around each plot, so that no end label touches the picture's edge.
        const QRectF plot_rect(0, 0, kImageWidth, kImagePlotHeight);
        const QMarginsF margin(12, 12, 24, 12);
        renderer.render(ui->correctionsPlot, &painter, plot_rect.marginsRemoved(margin));
        renderer.render(ui->gainPlot, &painter,
                        plot_rect.translated(0, kImagePlotHeight).marginsRemoved(margin));
    }
    return image.save(path, "PNG");
}

void Plots::apply_colors() {
    PlotColors colors;
    colors.canvas = canvas_color_;
    colors.grid = grid_color_;
    colors.title = title_color_;
    colors.marker = marker_color_;
    colors.measured = measured_color_;
    colors.other_curve = marker_color_;
    colors.curves = {{kIfIn, if_in_color_},
                     {kLoIn, lo_in_color_},
                     {kXmuOut, xmu_out_color_},
                     {kHighGain, high_gain_color_},
                     {kLowGain, low_gain_color_},
                     {kSweepOutputCurve, xmu_out_color_},
                     {kSweepIfLevelCurve, if_in_color_}};
    ui->correctionsPlot->set_colors(colors);
    ui->gainPlot->set_colors(colors);
    if (sweep_plot_) sweep_plot_->set_colors(colors);
}

void Plots::set_background_color(const QColor& color) {
    background_color_ = color;
    apply_colors();
}
void Plots::set_canvas_color(const QColor& color) {
    canvas_color_ = color;
    apply_colors();
}
void Plots::set_grid_color(const QColor& color) {
    grid_color_ = color;
    apply_colors();
}
void Plots::set_title_color(const QColor& color) {
    title_color_ = color;
    apply_colors();
}
void Plots::set_marker_color(const QColor& color) {
    marker_color_ = color;
    apply_colors();
}
void Plots::set_measured_color(const QColor& color) {
    measured_color_ = color;
    apply_colors();
}
void Plots::set_if_in_color(const QColor& color) {
    if_in_color_ = color;
    apply_colors();
}
void Plots::set_lo_in_color(const QColor& color) {
    lo_in_color_ = color;
    apply_colors();
}
void Plots::set_xmu_out_color(const QColor& color) {
    xmu_out_color_ = color;
    apply_colors();
}
void Plots::set_high_gain_color(const QColor& color) {
    high_gain_color_ = color;
    apply_colors();
}
void Plots::set_low_gain_color(const QColor& color) {
    low_gain_color_ = color;
    apply_colors();
}

}  // namespace widgets
