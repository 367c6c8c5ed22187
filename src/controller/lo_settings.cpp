#include "controller/lo_settings.h"
#include "controller/guarded.h"
#include "controller/trace.h"
#include "controller/wait_cursor.h"
#include "model.h"
#include "widgets/mainwindow.h"

namespace controller {

void LOSettings::connect_qt_signals_and_slots() {
    connect_guarded(view_, &widgets::MainWindow::apply_lo_clicked, this,
                    &LOSettings::apply_lo_settings, "controller.apply_lo_settings()");
}

void LOSettings::apply_lo_settings() {
    trace("controller.apply_lo_settings()");
    view_->clear_error();
    const QString applied = QStringLiteral("LO settings applied");
    if (!view_->lo_on()) {
        WaitCursor wait;
        model_->set_lo_on(false);
        update_view_from_model();
        view_->show_success(applied);
        return;
    }
    if (!view_->has_acceptable_lo_frequency()) {
        view_->focus_lo_frequency();
        view_->select_lo_frequency();
        view_->show_error(QStringLiteral("*Enter valid LO frequency"));
        return;
    }
    if (!view_->has_acceptable_lo_power()) {
        view_->focus_lo_power();
        view_->select_lo_power();
        view_->show_error(QStringLiteral("*Enter valid LO power level"));
        return;
    }
    const double frequency_Hz = *view_->lo_frequency_Hz();
    const double power_dBm = *view_->lo_power_dBm();
    if (power_dBm > 12.0) {
        view_->set_lo_power_dBm(12.0);
        view_->focus_lo_power();
        view_->select_lo_power();
        view_->show_error(QStringLiteral("*LO In power level must be ≤ 12 dBm"));
        return;
    }
    {
        WaitCursor wait;
        model_->set_lo_frequency_Hz(frequency_Hz);
        model_->set_lo_power_dBm(power_dBm);
        model_->set_lo_on(true);
        update_view_from_model();
    }
    view_->show_success(applied);
}

void LOSettings::update_subview_from_model() {
    if (!view_->is_connected()) {
        view_->set_lo_on(false);
        view_->set_lo_frequency_Hz(std::nullopt);
        view_->set_lo_power_dBm(std::nullopt);
        return;
    }
    view_->set_lo_on(model_->lo_on());
    view_->set_lo_frequency_Hz(model_->lo_frequency_Hz());
    view_->set_lo_power_dBm(model_->lo_power_dBm());
}

}  // namespace controller
