/*
 * Drives the output panel: Apply, levelling with a power sensor, carrier-leakage adjustment, and
 * filling the panel from the model. The panel works in two ways, chosen by view_->is_locked().
 * When locked, Output Control holds the operator's frequency and power request, which plan_output
 * turns into a plan. When unlocked, only a band and a gain state are sent. Apply and levelling
 * share chosen_request, which gathers and checks the fields, and planned, which turns a refusal
 * into focus on the field concerned. The controller's use_default_output_settings flag makes the
 * locked panel take defaults once; from then on it keeps what the operator typed.
 */
#include "controller/output_settings.h"

#include "bands/bands.h"
#include "controller/carrier_leakage.h"
#include "controller/controller.h"
#include "controller/guarded.h"
#include "controller/trace.h"
#include "controller/wait_cursor.h"
#include "errors.h"
#include "gain_states.h"
#include "levelling.h"
#include "model.h"
#include "output_planner.h"
#include "widgets/mainwindow.h"

namespace controller {

namespace {

// The one message that every successful Apply path shows.
const QString kApplied = QStringLiteral("Output settings applied");

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

}  // namespace

void OutputSettings::connect_qt_signals_and_slots() {
    connect_guarded(view_, &widgets::MainWindow::apply_output_clicked, this,
                    &OutputSettings::apply_output_settings, "controller.apply_output_settings()");
    connect_guarded(view_, &widgets::MainWindow::level_output_clicked, this,
                    &OutputSettings::level_output_with_sensor,
                    "controller.level_output_with_sensor()");
    connect_guarded(view_, &widgets::MainWindow::adjust_output_carrier_leakage_clicked, this,
                    &OutputSettings::adjust_output_carrier_leakage,
                    "controller.adjust_output_carrier_leakage()");
}

std::optional<OutputRequest> OutputSettings::chosen_request() {
    // Frequency and power matter only when locked; unlocked, they are neither checked nor copied
    // into the request.
    const bool locked = view_->is_locked();
    if (locked && !view_->has_acceptable_output_frequency()) {
        view_->focus_output_frequency();
        view_->select_output_frequency();
        view_->show_field_error(QStringLiteral("*Enter valid output frequency"));
        return std::nullopt;
    }
    if (locked && !view_->has_acceptable_output_power()) {
        view_->focus_output_power();
        view_->select_output_power();
        view_->show_field_error(QStringLiteral("*Enter valid output power"));
        return std::nullopt;
    }

    // A selector left unknown by a failed read: the operator chooses before anything is sent.
    const struct {
        QString chosen;
        bool needed;
        const char* message;
    } selectors[] = {
        {view_->band(), true, "*Choose a band"},
        {view_->gain_state(), true, "*Choose a gain state"},
        {view_->output_iq_swap(), locked, "*Choose IQ swap"},
    };
    // The first empty selector that is needed wins, in the order band, gain state, IQ swap; IQ
    // swap counts only when locked.
    for (const auto& selector : selectors) {
        if (!selector.needed || !selector.chosen.isEmpty()) continue;
        view_->show_error(QString::fromLatin1(selector.message));
        return std::nullopt;
    }

    OutputRequest request;
    request.mod = view_->output_mod();
    request.band = view_->band().toStdString();
    request.iq_swap = view_->output_iq_swap().toStdString();
    request.gain_state = view_->gain_state().toStdString();
    // Unlocked, frequency_Hz and power_dBm keep whatever OutputRequest starts them with.
    if (locked) {
        request.frequency_Hz = *view_->output_frequency_Hz();
        request.power_dBm = *view_->output_power_dBm();
    }
    return request;
}

std::optional<OutputPlan> OutputSettings::planned(const OutputRequest& request) {
    // plan_output answers with a variant that holds either a Refusal or an OutputPlan.
    OutputVerdict verdict = plan_output(*model_, request);
    if (const auto* refusal = std::get_if<Refusal>(&verdict)) {
        // The refusal's field picks which entry takes the suggestion and the focus; any field
        // other than output power is treated as the frequency.
        if (refusal->field == RequestField::OUTPUT_POWER) {
            if (refusal->suggested) view_->set_output_power_dBm(*refusal->suggested);
            view_->focus_output_power();
            view_->select_output_power();
        } else {
            if (refusal->suggested) view_->set_output_frequency_Hz(*refusal->suggested);
            view_->focus_output_frequency();
            view_->select_output_frequency();
        }
        view_->show_error(text(refusal->message));
        return std::nullopt;
    }
    // Not a refusal, so the variant holds the plan, which is moved out.
    return std::get<OutputPlan>(std::move(verdict));
}

void OutputSettings::apply_output_settings() {
    trace("controller.apply_output_settings()");
    view_->clear_error();
    const bool on = view_->output_on();
    const bool locked = view_->is_locked();

    // Locked with RF off: the output is switched off without checking fields or selectors.
    if (locked && !on) {
        WaitCursor wait;
        if (!send("Apply", [this] { switch_output_off(*model_); })) return;
        show_success(kApplied);
        return;
    }
    const std::optional<OutputRequest> request = chosen_request();
    if (!request) return;

    // Unlocked: only band and gain state are sent, and a band refusal is shown without focusing
    // any field.
    if (!locked) {
        if (const auto refusal = check_band(*model_, request->band)) {
            view_->show_error(text(refusal->message));
            return;
        }
        WaitCursor wait;
        if (!send(
                "Apply", [&] { apply_band(*model_, request->band, request->gain_state); }, true))
            return;
        show_success(kApplied);
        return;
    }

    const std::optional<OutputPlan> plan = planned(*request);
    if (!plan) return;
    // Filled by apply_output; its warnings go out with the success message.
    OutputPlan applied;
    {
        WaitCursor wait;
        // What the instruments hold is shown from now on, also after a send that broke off.
        controller()->set_use_default_output_settings(false);
        if (!send("Apply", [&] { applied = apply_output(*model_, *plan); })) return;
    }
    show_success(kApplied, applied.warnings);
}

void OutputSettings::level_output_with_sensor() {
    trace("controller.level_output_with_sensor()");
    view_->clear_error();
    // The sensor is checked before the panel's mode and fields, so its message comes first.
    if (!model_->sensor_instr()) {
        view_->show_error(QStringLiteral("*Connect a power sensor on Remote Access first"));
        return;
    }
    // Levelling works only on Output Control with RF on, because only then does chosen_request
    // carry frequency and power.
    if (!view_->is_locked() || !view_->output_on()) {
        view_->show_error(QStringLiteral("*Levelling needs Output Control with RF On ticked"));
        return;
    }
    const std::optional<OutputRequest> request = chosen_request();
    if (!request) return;
    // The same planning and refusal handling as Apply.
    const std::optional<OutputPlan> plan = planned(*request);
    if (!plan) return;
    LevellingResult levelled;
    {
        WaitCursor wait;
        // As in Apply, the panel shows the bench's state from now on, even if levelling breaks
        // off.
        controller()->set_use_default_output_settings(false);
        if (!send("Level with sensor",
                  [&] { levelled = level_output(*model_, *plan, LevellingSettings{}); }))
            return;
    }
    // The summary of the levelling result becomes the success text, together with the warnings of
    // the plan it ended on.
    show_success(text(levelling_summary(levelled)), levelled.plan.warnings);
}

void OutputSettings::adjust_output_carrier_leakage() {
    adjust_carrier_leakage(*this, "controller.adjust_output_carrier_leakage()");
}

void OutputSettings::show_unknown() {
    // Output Control's fields hold the operator's request, which a failed read does not change;
    // only the gain figure and the band in use beside "Auto" are the bench's.
    if (view_->is_locked() && !controller()->use_default_output_settings()) {
        view_->set_gain_dB(std::nullopt);
        // A band chosen by name is part of the request and stays; only the band in use shown
        // beside "Auto" is cleared.
        if (view_->band() == QStringLiteral("Auto")) view_->set_band(std::nullopt);
        return;
    }
    // Unlocked, or with the defaults not yet shown: every field and selector shows unknown.
    show_empty(std::nullopt);
    // The selectors too: what they show of the bench (band, IQ swap and gain state in use) is
    // not known either.
    view_->set_band(std::nullopt);
    view_->set_output_iq_swap(std::nullopt);
    view_->set_gain_state(std::nullopt);
}

void OutputSettings::show_empty(std::optional<bool> boxes) {
    view_->set_output_on(boxes);
    view_->set_output_mod(boxes);
    view_->set_output_frequency_Hz(std::nullopt);
    view_->set_output_power_dBm(std::nullopt);
    view_->set_gain_dB(std::nullopt);
}

void OutputSettings::update_subview_from_model() {
    if (!view_->is_connected()) return show_empty(false);
    // The band list is rebuilt from the model's table on each update, each name with its label.
    const Bands& bands = model_->band_table();
    QStringList names, labels;
    for (const auto& [name, definition] : bands.definitions()) {
        names << text(name);
        labels << text(band_label(definition));
    }
    view_->set_bands(names, labels);

    const bool locked = view_->is_locked();
    // The first update while defaults are pending fills in the lowest output frequency, −30 dBm,
    // gain state "Low" and "Auto".
    if (locked && controller()->use_default_output_settings()) {
        view_->set_output_on(true);
        view_->set_output_frequency_Hz(bands.minimum_output_frequency_Hz());
        view_->set_output_power_dBm(-30.0);
        view_->set_gain_state(QStringLiteral("Low"));
        view_->select_auto();
        // A set-up's request instead, where it brought one; a band this converter does not
        // know stays "Auto".
        if (const auto& request = controller()->default_output_request()) {
            view_->set_output_frequency_Hz(request->frequency_Hz);
            view_->set_output_power_dBm(request->level_dBm);
            view_->set_gain_state(text(request->gain_state));
            view_->set_output_mod(request->mod);
            view_->select_output_band_and_iq_swap(text(request->band), text(request->iq_swap));
        }
        // Shown once: from now on it is the operator's request, kept as it stands.
        controller()->set_use_default_output_settings(false);
        // The band and IQ swap selectors, as they now stand, are handed to the controller.
        controller()->keep_locked_selectors(view_->band(), view_->output_iq_swap());
        return;
    }

    // A band or gain state the table does not know is shown as unknown.
    const auto band = model_->band_in_use();
    if (locked) {
        // Output Control keeps the operator's request as typed: it is what Apply sends again
        // and what a set-up saves. What the bench holds is the state: the converter's gain
        // here, the level chain on the power levels panel, the band in use beside "Auto".
        if (view_->band() == QStringLiteral("Auto"))
            view_->set_band(band ? std::optional<QString>(text(*band)) : std::nullopt);
        // Handed to the controller again after the band beside "Auto" may have changed.
        controller()->keep_locked_selectors(view_->band(), view_->output_iq_swap());
        view_->set_gain_dB(model_->xmu_gain_dB());
        return;
    }
    // Unlocked: every field mirrors the bench.
    view_->set_output_on(model_->output_on());
    view_->set_output_mod(model_->if_mod());
    view_->set_band(band ? std::optional<QString>(text(*band)) : std::nullopt);

    // The IQ swap selector shows "On" or "Off" from the IF generator's swap state.
    view_->set_output_iq_swap(model_->if_iq_swap() ? QStringLiteral("On") : QStringLiteral("Off"));
    // The converter's gain state is looked up by its SCPI name; a name that is not found shows as
    // unknown.
    const auto gain_state = find_gain_state_by_scpi(model_->xmu_gain_state());
    view_->set_gain_state(gain_state ? std::optional<QString>(text(*gain_state)) : std::nullopt);

    // Reads the RF box just set from the model: when RF is off, frequency, power and gain are left
    // empty.
    if (!view_->output_on()) {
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
