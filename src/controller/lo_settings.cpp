/*
 * Drives the LO settings panel: Apply and filling its fields from the model. Apply checks
 * frequency, then power, then asks check_lo_request whether the request can be taken, and sends
 * only after all of them pass. Switching off skips every check, and no step here reads the
 * modulation or IQ boxes that the IF panel has.
 */
#include "controller/lo_settings.h"
#include "controller/controller.h"
#include "controller/guarded.h"
#include "controller/trace.h"
#include "controller/wait_cursor.h"
#include "model.h"
#include "output_planner.h"
#include "widgets/mainwindow.h"

namespace controller {

void LOSettings::connect_qt_signals_and_slots() {
    connect_guarded(view_, &widgets::MainWindow::apply_lo_clicked, this,
                    &LOSettings::apply_lo_settings, "controller.apply_lo_settings()");
}

void LOSettings::apply_lo_settings() {
    trace("controller.apply_lo_settings()");
    // Clears the earlier message, so only this attempt's outcome shows.
    view_->clear_error();
    const QString applied = QStringLiteral("LO settings applied");
    // Off needs no frequency or power, so the fields are not checked; a false from send ends the
    // action without the success message.
    if (!view_->lo_on()) {
        WaitCursor wait;
        if (!send("LO apply", [this] { switch_lo_off(*model_); })) return;
        show_success(applied);
        return;
    }
    // The first bad field gets focus and its text is selected; power is checked only once the
    // frequency is acceptable.
    if (!view_->has_acceptable_lo_frequency()) {
        view_->focus_lo_frequency();
        view_->select_lo_frequency();
        view_->show_field_error(QStringLiteral("*Enter valid LO frequency"));
        return;
    }
    if (!view_->has_acceptable_lo_power()) {
        view_->focus_lo_power();
        view_->select_lo_power();
        view_->show_field_error(QStringLiteral("*Enter valid LO power level"));
        return;
    }
    LoRequest request;
    request.frequency_Hz = *view_->lo_frequency_Hz();
    request.power_dBm = *view_->lo_power_dBm();
    if (const auto refusal = check_lo_request(*model_, request)) {
        // A suggested power replaces the typed one, so a second Apply sends the suggestion.
        if (refusal->suggested) view_->set_lo_power_dBm(*refusal->suggested);
        view_->focus_lo_power();
        view_->select_lo_power();
        view_->show_error(QString::fromStdString(refusal->message));
        return;
    }
    std::vector<std::string> warnings;
    {
        WaitCursor wait;
        if (!send(
                "LO apply", [&] { warnings = apply_lo(*model_, request); }, true))
            return;
    }
    show_success(applied, warnings);
}

void LOSettings::show_unknown() {
    // After a failed read the check box shows no value, unlike the unticked box shown while
    // disconnected.
    show_empty(std::nullopt);
}

void LOSettings::show_empty(std::optional<bool> boxes) {
    view_->set_lo_on(boxes);
    view_->set_lo_frequency_Hz(std::nullopt);
    view_->set_lo_power_dBm(std::nullopt);
}

void LOSettings::update_subview_from_model() {
    // Disconnected: the box is unticked and both fields are empty.
    if (!view_->is_connected()) return show_empty(false);
    view_->set_lo_on(model_->lo_on());
    view_->set_lo_frequency_Hz(model_->lo_frequency_Hz());
    view_->set_lo_power_dBm(model_->lo_power_dBm());
}

}  // namespace controller
