#include "controller/output_settings.h"

#include "bands/bands.h"
#include "controller/carrier_leakage.h"
#include "controller/controller.h"
#include "controller/guarded.h"
#include "controller/trace.h"
#include "controller/wait_cursor.h"
#include "errors.h"
#include "gain_states.h"
#include "model.h"
#include "number_text.h"
#include "widgets/mainwindow.h"

namespace controller {

namespace {

const QString kApplied = QStringLiteral("Output settings applied");
const QString kAuto = QStringLiteral("Auto");

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

const Bands& bands_of(const Model& model) {
    if (!model.bands()) throw MissingKeyError("there is no band table");
    return *model.bands();
}

std::string scpi_of_gain_state(const QString& name) {
    const auto scpi = gain_state_scpi(name.toStdString());
    if (!scpi) throw MissingKeyError("unknown gain state '" + name.toStdString() + "'");
    return *scpi;
}

}  // namespace

void OutputSettings::connect_qt_signals_and_slots() {
    connect_guarded(view_, &widgets::MainWindow::apply_output_clicked, this,
                    &OutputSettings::apply_output_settings, "controller.apply_output_settings()");
    connect_guarded(view_, &widgets::MainWindow::adjust_output_carrier_leakage_clicked, this,
                    &OutputSettings::adjust_output_carrier_leakage,
                    "controller.adjust_output_carrier_leakage()");
}

void OutputSettings::apply_output_settings() {
    trace("controller.apply_output_settings()");
    view_->clear_error();
    const bool on = view_->output_on();
    const bool locked = view_->is_locked();

    if (locked && !on) {
        WaitCursor wait;
        model_->set_if_on(false);
        model_->set_lo_on(false);
        update_view_from_model();
        view_->show_success(kApplied);
        return;
    }
    if (locked && !view_->has_acceptable_output_frequency()) {
        view_->focus_output_frequency();
        view_->select_output_frequency();
        view_->show_error(QStringLiteral("*Enter valid output frequency"));
        return;
    }
    if (locked && !view_->has_acceptable_output_power()) {
        view_->focus_output_power();
        view_->select_output_power();
        view_->show_error(QStringLiteral("*Enter valid output power"));
        return;
    }

    const bool mod = view_->output_mod();
    const std::optional<double> frequency = view_->output_frequency_Hz();
    const std::optional<double> power = view_->output_power_dBm();
    std::string band = view_->band().toStdString();
    const QString iq_swap = view_->output_iq_swap();
    const QString gain_state = view_->gain_state();
    const Bands& bands = bands_of(*model_);

    if (!locked) {
        WaitCursor wait;
        model_->set_xmu_band(bands.definition(band).scpi());
        model_->set_xmu_gain_state(scpi_of_gain_state(gain_state));
        update_view_from_model();
        view_->show_success(kApplied);
        return;
    }

    const double frequency_Hz = *frequency;
    const double power_dBm = *power;
    auto refuse_frequency = [&](double suggested_Hz, const QString& message) {
        view_->set_output_frequency_Hz(suggested_Hz);
        view_->focus_output_frequency();
        view_->select_output_frequency();
        view_->show_error(message);
    };
    auto refuse_power = [&](double suggested_dBm, const QString& message) {
        view_->set_output_power_dBm(suggested_dBm);
        view_->focus_output_power();
        view_->select_output_power();
        view_->show_error(message);
    };

    if (band == kAuto.toStdString()) {
        const double minimum = bands.minimum_output_frequency_Hz();
        const double maximum = bands.maximum_output_frequency_Hz();
        if (frequency_Hz < minimum)
            return refuse_frequency(minimum, QStringLiteral("*Output frequency must be ≥ %1 GHz")
                                                 .arg(text(number_text(minimum / 1000000000.0))));
        if (frequency_Hz > maximum)
            return refuse_frequency(maximum, QStringLiteral("*Output frequency must be ≤ %1 GHz")
                                                 .arg(text(number_text(maximum / 1000000000.0))));
        const auto found = bands.find_band_by_output_frequency(frequency_Hz);
        if (!found) {
            // Inside the overall range but between two bands: nothing sensible to suggest.
            view_->focus_output_frequency();
            view_->select_output_frequency();
            view_->show_error(QStringLiteral("*No band covers %1 GHz")
                                  .arg(text(number_text(frequency_Hz / 1000000000.0))));
            return;
        }
        band = *found;
    }

    const BandDefinition& definition = bands.definition(band);
    const Number& band_min = definition.rf_min_frequency_GHz();
    const Number& band_max = definition.rf_max_frequency_GHz();
    if (frequency_Hz < band_min.as_double() * 1000000000.0)
        return refuse_frequency(band_min.as_double() * 1000000000.0,
                                QStringLiteral("*Output frequency must be ≥ %1 GHz for band %2")
                                    .arg(text(band_min.text()), text(band)));
    if (frequency_Hz > band_max.as_double() * 1000000000.0)
        return refuse_frequency(band_max.as_double() * 1000000000.0,
                                QStringLiteral("*Output frequency must be ≤ %1 GHz for band %2")
                                    .arg(text(band_max.text()), text(band)));

    const std::string band_scpi = definition.scpi();
    const std::string gain_state_scpi_value = scpi_of_gain_state(gain_state);
    double estimate = power_dBm;
    if (const auto* out = model_->xmu_out_corrections()) estimate -= out->s21_dB(frequency_Hz);
    if (const auto* gain = model_->xmu_corrections())
        estimate -=
            gain->s21_dB(frequency_Hz, band_scpi, gain_state_scpi_value, model_->ambient_temp_C());

    if (gain_state == QStringLiteral("Low") && estimate > 18.0)
        return refuse_power(power_dBm - (estimate - 18.0) - 0.0005,
                            QStringLiteral("*Output power level requires IF In > 18 dBm max"));
    if (gain_state == QStringLiteral("High") && power_dBm > 30.0)
        return refuse_power(30.0, QStringLiteral("*Output power level must be ≤ 30 dBm"));

    const bool swap = iq_swap == kAuto ? definition.if_coefficient().as_double() < 0
                                       : iq_swap == QStringLiteral("On");
    {
        WaitCursor wait;
        model_->set_if_mod(mod);
        model_->set_if_iq_swap(swap);
        model_->configure_for_output(band, gain_state.toStdString(), frequency_Hz, power_dBm);
        controller()->set_use_default_output_settings(false);
        update_view_from_model();
    }
    view_->show_success(kApplied);
}

void OutputSettings::adjust_output_carrier_leakage() {
    adjust_carrier_leakage(*this, "controller.adjust_output_carrier_leakage()");
}

void OutputSettings::update_subview_from_model() {
    if (!view_->is_connected()) {
        view_->set_output_on(false);
        view_->set_output_mod(false);
        view_->set_output_frequency_Hz(std::nullopt);
        view_->set_output_power_dBm(std::nullopt);
        view_->set_gain_dB(std::nullopt);
        return;
    }
    const Bands& bands = bands_of(*model_);
    QStringList names;
    for (const auto& name : bands.names()) names << text(name);
    view_->set_bands(names);

    const bool locked = view_->is_locked();
    if (locked && controller()->use_default_output_settings()) {
        view_->set_output_on(true);
        view_->set_output_frequency_Hz(bands.minimum_output_frequency_Hz());
        view_->set_output_power_dBm(-30.0);
        view_->set_gain_state(QStringLiteral("Low"));
        view_->select_auto();
        return;
    }

    view_->set_output_on(model_->output_on());
    view_->set_output_mod(model_->if_mod());

    const std::string band_scpi = model_->xmu_band();
    const auto band = bands.find_band_in_use(band_scpi, model_->lo_frequency_Hz());
    if (band) view_->set_band(text(*band));  // a band the table does not know leaves the selector

    view_->set_output_iq_swap(model_->if_iq_swap() ? QStringLiteral("On") : QStringLiteral("Off"));
    if (const auto gain_state = find_gain_state_by_scpi(model_->xmu_gain_state()))
        view_->set_gain_state(text(*gain_state));

    if (!locked && !view_->output_on()) {
        view_->set_output_frequency_Hz(std::nullopt);
        view_->set_output_power_dBm(std::nullopt);
        view_->set_gain_dB(std::nullopt);
        return;
    }
    view_->set_output_frequency_Hz(model_->output_frequency_Hz());
    view_->set_output_power_dBm(model_->output_power_dBm());
    view_->set_gain_dB(model_->xmu_gain_dB());
}

}  // namespace controller
