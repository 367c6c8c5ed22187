/*
 * Fills the two plots from values the model already holds, with no instrument exchange of its own.
 * corrections_content gathers one curve for each loaded two-port cable correction and one for the
 * output correction. gain_content builds one curve for each gain state that has factory
 * measurements for the band in use. update_subview_from_model hands both results to the view, or
 * shows a reason text instead when not connected. export_plots asks for one file name, writes the
 * shown image and the curves as CSV under it, and remembers the folder for the next dialog.
 */
#include "controller/plots.h"

#include <QFileInfo>
#include <functional>

#include "bands/bands.h"
#include "controller/file_dialog.h"
#include "controller/guarded.h"
#include "controller/trace.h"
#include "errors.h"
#include "gain_states.h"
#include "model.h"
#include "unit_text.h"
#include "widgets/mainwindow.h"
#include "widgets/plots.h"

namespace controller {

namespace {

const char* const kNotConnected = "Not connected";

// Only the last path component, so the messages name the file without its folder.
QString file_name(const QString& path) {
    return QFileInfo(path).fileName();
}

}  // namespace

// Export is the only button this panel reacts to; plot updates arrive through
// update_subview_from_model.
void Plots::connect_qt_signals_and_slots() {
    connect_guarded(view_, &widgets::MainWindow::export_plots_clicked, this, &Plots::export_plots,
                    "controller.export_plots()");
}

// Both plots are blanked with the same reason, whichever read failed.
void Plots::show_unknown() {
    view_->set_correction_plot(PlotContent::empty("Could not be read"));
    view_->set_gain_plot(PlotContent::empty("Could not be read"));
}

void Plots::update_subview_from_model() {
    // Not being connected wins over any model data left from before: neither content function is
    // called then.
    if (!view_->is_connected()) {
        view_->set_correction_plot(PlotContent::empty(kNotConnected));
        view_->set_gain_plot(PlotContent::empty(kNotConnected));
        return;
    }
    view_->set_correction_plot(corrections_content());
    view_->set_gain_plot(gain_content());
}

// Both checks guard the marker: with no band table, or with the converter's band missing from it,
// no in-use frequency is passed to the curves.
std::optional<double> Plots::output_frequency_Hz() {
    if (!model_->bands() || !model_->band_in_use()) return std::nullopt;
    return model_->output_frequency_Hz();
}

PlotContent Plots::corrections_content() {
    // in_use_Hz is a function rather than a value so that the model is only asked for a frequency
    // when that correction is actually drawn.
    struct Row {
        const char* name;
        const TouchstoneFile* correction;
        std::function<std::optional<double>()> in_use_Hz;  // read only for a drawn correction
    };
    // The order of the rows sets the order of the curves in the plot.
    const Row rows[] = {
        {widgets::Plots::kIfIn, model_->if_in_corrections(),
         [this] { return std::optional<double>(model_->if_frequency_Hz()); }},
        {widgets::Plots::kLoIn, model_->lo_in_corrections(),
         [this] { return std::optional<double>(model_->lo_frequency_Hz()); }},
        {widgets::Plots::kXmuOut, model_->xmu_out_corrections(),
         [this] { return output_frequency_Hz(); }},
    };
    PlotContent content;
    bool without_s21 = false;
    for (const Row& row : rows) {
        // An empty slot, or one without a network, is skipped and does not change the empty text.
        if (!row.correction || !row.correction->network()) continue;
        // A one-port file has no S21 to plot, so it is remembered for the empty text: with only a
        // one-port IF file loaded, the plot says "The loaded corrections have no S21" instead of
        // "No correction loaded".
        if (row.correction->network()->ports < 2) {
            without_s21 = true;
            continue;
        }
        content.curves.push_back(correction_curve(row.name, *row.correction, row.in_use_Hz()));
    }
    // The output correction is added whatever the cable files hold, so it alone keeps the plot
    // from being empty.
    if (const OutputCorrection* output = model_->output_correction())
        content.curves.push_back(output_correction_curve(widgets::Plots::kOutputCorrection, *output,
                                                         output_frequency_Hz()));
    if (content.curves.empty())
        content.empty_text =
            without_s21 ? "The loaded corrections have no S21" : "No correction loaded";
    return content;
}

PlotContent Plots::gain_content() {
    const GainCorrections* gain = model_->xmu_corrections();
    if (!gain) return PlotContent::empty("No factory gain data");
    const Bands* bands = model_->bands();
    if (!bands) return PlotContent::empty("No band table");
    // The converter's own band text, as the model looks its gain up.
    const std::string band_scpi = model_->xmu_band();
    // band_in_use is empty when the converter reports a band the table does not list; the message
    // then quotes the converter's own text.
    const auto band = model_->band_in_use();
    if (!band)
        return PlotContent::empty("The converter's band " + band_scpi +
                                  " is not in the band table");
    const BandDefinition& definition = bands->definition(*band);
    const double min_Hz = definition.rf_min_frequency_Hz();
    const double max_Hz = definition.rf_max_frequency_Hz();
    const double temperature_C = model_->ambient_temp_C();
    const double output_Hz = model_->output_frequency_Hz();
    // Compared by name with each state below, so only the matching state's curve gets the output
    // frequency as its in-use point.
    const auto state_in_use = find_gain_state_by_scpi(model_->xmu_gain_state());

    PlotContent content;
    try {
        for (const GainState& state : gain_states()) {
            // A state with no measurements for this band is left out rather than drawn.
            if (gain->gain_measurements_for(band_scpi, state.scpi).empty()) continue;
            auto measured = measured_gain(*gain, band_scpi, state.scpi, min_Hz, max_Hz);
            const bool in_use = state_in_use == state.name;
            content.curves.push_back(gain_curve(
                state.name == "High" ? widgets::Plots::kHighGain : widgets::Plots::kLowGain, *gain,
                band_scpi, state.scpi, temperature_C, min_Hz, max_Hz, measured,
                in_use ? std::optional<double>(output_Hz) : std::nullopt));
            // The measured points are moved only after gain_curve has been given them.
            for (auto& points : measured) content.measured.push_back(std::move(points));
        }
    } catch (const TouchstoneError& e) {
        return PlotContent::empty("The factory gain data for band " + *band +
                                  " cannot be read: " + e.what());
    } catch (const MissingKeyError& e) {
        return PlotContent::empty("The factory gain data for band " + *band +
                                  " cannot be used: " + e.what());
    }
    if (content.curves.empty()) return PlotContent::empty("No factory gain data for band " + *band);
    content.title =
        "Converter gain, band " + *band + " at " + format_decimals(temperature_C, 2, false) + " °C";
    // The axis spans the band's RF range, with the marker at the output frequency.
    content.range_Hz = std::make_pair(min_Hz, max_Hz);
    content.marker_frequency_Hz = output_Hz;
    return content;
}

void Plots::export_plots() {
    trace("controller.export_plots()");
    view_->clear_error();
    const auto chosen =
        get_save_file_name(view_, QStringLiteral("Export plots"),
                           path_in_folder(last_export_folder_, QStringLiteral("xmu_plots.png")),
                           QStringLiteral("PNG picture and CSV table (*.png *.csv)"));
    if (!chosen) return;
    // Either name chosen, or one without a suffix, gives both files.
    QString base = *chosen;
    // For example, "run.PNG" and "run.csv" both become the base "run", giving "run.png" and
    // "run.csv", while "run.txt" gives "run.txt.png" and "run.txt.csv".
    for (const QString& suffix : {QStringLiteral(".png"), QStringLiteral(".csv")})
        if (base.endsWith(suffix, Qt::CaseInsensitive)) base.chop(suffix.size());
    const QString png = base + QStringLiteral(".png");
    const QString csv = base + QStringLiteral(".csv");

    // The PNG is written first: if it fails, no CSV is attempted; if the CSV then fails, the PNG
    // already written stays on disk.
    if (!view_->save_plots_image(png)) {
        view_->show_error(QStringLiteral("*cannot save '%1'").arg(file_name(png)));
        return;
    }
    if (!write_whole_file(csv, curves_csv(view_->plot_curves()))) {
        view_->show_error(QStringLiteral("*cannot save '%1'").arg(file_name(csv)));
        return;
    }
    // The folder is remembered only after both files were written.
    last_export_folder_ = QFileInfo(png).absolutePath();
    view_->show_success(
        QStringLiteral("'%1' and '%2' saved successfully").arg(file_name(png), file_name(csv)));
}

}  // namespace controller
