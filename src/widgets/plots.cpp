/*
 * Builds the plots tab lazily: content and style-sheet colours are first stored in members, and
 * the two plots are created when first needed, then given what was stored. Each setter writes its
 * member and, if the plots exist, passes it on at once, so setting and building may come in either
 * order. A sweep plot is added only when a sweep is first set. Export follows whether the
 * corrections and gain plots have curves, and saving renders just those two into one PNG.
 */
#include "widgets/plots.h"

#include <QImage>
#include <QPainter>

#include "sweep_plot.h"
#include "ui_plots.h"
#include "widgets/curve_plot.h"

#include <qwt_plot_renderer.h>

namespace widgets {

// Keys of the colour table in apply_colors.
const char* const Plots::kIfIn = "IF In";
const char* const Plots::kLoIn = "LO In";
const char* const Plots::kXmuOut = "XMU Out";
const char* const Plots::kOutputCorrection = "Output correction";
const char* const Plots::kHighGain = "High gain";
const char* const Plots::kLowGain = "Low gain";

namespace {

// The exported picture: both plots at this size each, one above the other.
constexpr int kImageWidth = 1000;
constexpr int kImagePlotHeight = 450;

}  // namespace

Plots::Plots(QWidget* parent) : QWidget(parent), ui(std::make_unique<Ui::Plots>()) {
    ui->setupUi(this);
    QObject::connect(ui->exportButton, &QPushButton::clicked, this, &Plots::export_clicked);
    // No content yet, so export stays off until content with curves is set.
    ui->exportButton->setEnabled(false);
}

Plots::~Plots() = default;

CurvePlot* Plots::add_plot(int position, const QString& name, const QString& title,
                           const QString& unit, const QString& axis_title) {
    // Owned by this widget as its Qt parent.
    auto* plot = new CurvePlot(this);
    plot->setObjectName(name);
    plot->set_default_title(title);
    plot->set_value_axis_title(axis_title);
    plot->set_value_unit(unit);
    // Above the hint and "Export...", sharing the height with the others.
    ui->plotsLayout->insertWidget(position, plot, 1);
    return plot;
}

void Plots::build_plots() {
    // Built at most once; a set corrections_plot_ stands for both plots being built.
    if (corrections_plot_) return;
    corrections_plot_ =
        add_plot(0, QStringLiteral("correctionsPlot"), QStringLiteral("Cable corrections"),
                 QStringLiteral("dB"), QStringLiteral("S21 (dB)"));
    gain_plot_ = add_plot(1, QStringLiteral("gainPlot"), QStringLiteral("Converter gain"),
                          QStringLiteral("dB"), QStringLiteral("Gain (dB)"));
    // Colours first, then the content stored while the plots did not exist.
    apply_colors();
    corrections_plot_->set_content(corrections_);
    gain_plot_->set_content(gain_);
}

CurvePlot* Plots::corrections_plot() {
    build_plots();
    return corrections_plot_;
}
CurvePlot* Plots::gain_plot() {
    build_plots();
    return gain_plot_;
}

void Plots::showEvent(QShowEvent* event) {
    build_plots();
    QWidget::showEvent(event);
}

void Plots::update_export_enabled() {
    // Only the corrections and gain curves count; a sweep alone keeps export disabled.
    ui->exportButton->setEnabled(!shown_curves().empty());
}

void Plots::set_corrections(const PlotContent& content) {
    corrections_ = content;
    if (corrections_plot_) corrections_plot_->set_content(content);
    update_export_enabled();
}
const PlotContent& Plots::corrections() const {
    return corrections_;
}
void Plots::set_gain(const PlotContent& content) {
    gain_ = content;
    if (gain_plot_) gain_plot_->set_content(content);
    update_export_enabled();
}
const PlotContent& Plots::gain() const {
    return gain_;
}

void Plots::set_sweep(const PlotContent& content) {
    // Below the other two, which are built first.
    build_plots();
    // Made once; later sweeps replace the content of the same plot. Colours are applied right
    // after adding it, since apply_colors reaches only plots that exist.
    if (!sweep_plot_) {
        sweep_plot_ = add_plot(2, QStringLiteral("sweepPlot"), QStringLiteral("Sweep"),
                               QStringLiteral("dBm"), QStringLiteral("Level (dBm)"));
        apply_colors();
    }
    sweep_plot_->set_content(content);
}
const PlotContent& Plots::sweep() const {
    // Sweep content is kept only in its plot, so before the first sweep an empty content is
    // returned.
    static const PlotContent none;
    return sweep_plot_ ? sweep_plot_->content() : none;
}

std::vector<PlotCurve> Plots::shown_curves() const {
    std::vector<PlotCurve> curves = corrections_.curves;
    curves.insert(curves.end(), gain_.curves.begin(), gain_.curves.end());
    return curves;
}

bool Plots::save_image(const QString& path) {
    build_plots();
    // The style sheet's colours and fonts, also before the tab was ever shown.
    ensurePolished();
    corrections_plot_->ensurePolished();
    gain_plot_->ensurePolished();
    // Two plot areas of 1000 by 450 stacked give a 1000 by 900 picture; the sweep plot is not
    // drawn.
    QImage image(kImageWidth, 2 * kImagePlotHeight, QImage::Format_ARGB32);
    image.fill(background_color_);
    {
        // Scoped so the painter has finished with the image before it is saved.
        QPainter painter(&image);
        QwtPlotRenderer renderer;
        // The window's colour filled above, not the widget palette's light default.
        renderer.setDiscardFlag(QwtPlotRenderer::DiscardBackground, true);
        // A margin around each plot, so that no end label touches the picture's edge.
        const QRectF plot_rect(0, 0, kImageWidth, kImagePlotHeight);
        // Left, top, right, bottom: the corrections plot lands at x 12 to 976, y 12 to 438, and
        // the gain plot in the same columns at y 462 to 888.
        const QMarginsF margin(12, 12, 24, 12);
        renderer.render(corrections_plot_, &painter, plot_rect.marginsRemoved(margin));
        renderer.render(gain_plot_, &painter,
                        plot_rect.translated(0, kImagePlotHeight).marginsRemoved(margin));
    }
    return image.save(path, "PNG");
}

void Plots::apply_colors() {
    // Until the plots exist, colours are only stored; build_plots applies them.
    if (!corrections_plot_) return;
    PlotColors colors;
    colors.canvas = canvas_color_;
    colors.grid = grid_color_;
    colors.title = title_color_;
    colors.marker = marker_color_;
    colors.measured = measured_color_;
    colors.other_curve = marker_color_;
    // Several names share a colour: output correction with high gain, and the sweep's output,
    // measured and IF-level curves with XMU out, LO in and IF in.
    colors.curves = {{kIfIn, if_in_color_},
                     {kLoIn, lo_in_color_},
                     {kXmuOut, xmu_out_color_},
                     {kHighGain, high_gain_color_},
                     {kLowGain, low_gain_color_},
                     {kOutputCorrection, high_gain_color_},
                     {kSweepOutputCurve, xmu_out_color_},
                     {kSweepMeasuredCurve, lo_in_color_},
                     {kSweepIfLevelCurve, if_in_color_}};
    corrections_plot_->set_colors(colors);
    gain_plot_->set_colors(colors);
    if (sweep_plot_) sweep_plot_->set_colors(colors);
}

void Plots::set_background_color(const QColor& color) {
    // apply_colors does not read the background; it is used when save_image fills the exported
    // picture.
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
