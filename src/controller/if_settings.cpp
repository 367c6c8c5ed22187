/*
 * Drives the IF settings panel: its Apply and carrier-leakage buttons, and filling its fields from
 * the model. Both buttons go through connect_guarded, so a failing slot does not cross the event
 * loop. Apply checks frequency, then power, then asks check_if_request whether the bench can take
 * the request, and it sends only after all three pass; switching off skips every check.
 */
#include "controller/if_settings.h"
#include "controller/carrier_leakage.h"
#include "controller/controller.h"
#include "controller/guarded.h"
#include "controller/trace.h"
#include "controller/wait_cursor.h"
#include "model.h"
#include "output_planner.h"
#include "widgets/mainwindow.h"

namespace controller {

void IFSettings::connect_qt_signals_and_slots() {
    connect_guarded(view_, &widgets::MainWindow::adjust_if_carrier_leakage_clicked, this,
                    &IFSettings::adjust_if_carrier_leakage,
                    "controller.adjust_if_carrier_leakage()");
    connect_guarded(view_, &widgets::MainWindow::apply_if_clicked, this,
                    &IFSettings::apply_if_settings, "controller.apply_if_settings()");
}

void IFSettings::apply_if_settings() {
    trace("controller.apply_if_settings()");
    // Clears the earlier message, so only this attempt's outcome shows.
    view_->clear_error();
    const QString applied = QStringLiteral("IF settings applied");
    // Off needs no frequency or power, so the fields are not checked; a false from send ends the
    // action without the success message.
    if (!view_->if_on()) {
        WaitCursor wait;
        if (!send("IF apply", [this] { switch_if_off(*model_); })) return;
        show_success(applied);
        return;
    }
    // The first bad field gets focus and its text is selected for retyping; power is checked only
    // once the frequency is acceptable.
    if (!view_->has_acceptable_if_frequency()) {
        view_->focus_if_frequency();
        view_->select_if_frequency();
        view_->show_field_error(QStringLiteral("*Enter valid IF frequency"));
        return;
    }
    if (!view_->has_acceptable_if_power()) {
        view_->focus_if_power();
        view_->select_if_power();
        view_->show_field_error(QStringLiteral("*Enter valid IF power"));
        return;
    }
    IfRequest request;
    request.mod = view_->if_mod();
    request.iq_swap = view_->if_iq_swap();
    request.frequency_Hz = *view_->if_frequency_Hz();
    request.power_dBm = *view_->if_power_dBm();
    if (const auto refusal = check_if_request(*model_, request)) {
        // A suggested power replaces the typed one, so pressing Apply again sends the suggestion.
        if (refusal->suggested) view_->set_if_power_dBm(*refusal->suggested);
        view_->focus_if_power();
        view_->select_if_power();
        view_->show_error(QString::fromStdString(refusal->message));
        return;
    }
    std::vector<std::string> warnings;
    {
        WaitCursor wait;
        if (!send(
                "IF apply", [&] { warnings = apply_if(*model_, request); }, true))
            return;
    }
    // Warnings that apply_if returned are shown along with the success message.
    show_success(applied, warnings);
}

void IFSettings::adjust_if_carrier_leakage() {
    adjust_carrier_leakage(*this, "controller.adjust_if_carrier_leakage()");
}

void IFSettings::show_unknown() {
    // After a failed read the check boxes show no value, which differs from the unticked state
    // shown while disconnected.
    show_empty(std::nullopt);
}

void IFSettings::show_empty(std::optional<bool> boxes) {
    view_->set_if_on(boxes);
    view_->set_if_mod(boxes);
    view_->set_if_iq_swap(boxes);
    view_->set_if_frequency_Hz(std::nullopt);
    view_->set_if_power_dBm(std::nullopt);
    view_->set_if_pep_dBm(std::nullopt);
}

void IFSettings::update_subview_from_model() {
    if (!view_->is_connected()) return show_empty(false);
    view_->set_if_on(model_->if_on());
    view_->set_if_mod(model_->if_mod());
    view_->set_if_iq_swap(model_->if_iq_swap());
    view_->set_if_frequency_Hz(model_->if_frequency_Hz());
    view_->set_if_power_dBm(model_->if_power_dBm());
    // PEP is shown only while the modulation box that was just filled from the model is ticked;
    // otherwise the field is left empty.
    view_->set_if_pep_dBm(view_->if_mod() ? std::optional<double>(model_->if_pep_dBm())
                                          : std::nullopt);
}

}  // namespace controller
