/*
 * Fills the power levels panel from a single read_level_chain of the model. Every update first
 * blanks all fields and clears their marking. While connected, it then writes the nine values and
 * marks in light red those of the four loss and gain fields whose value is missing or zero. When
 * not connected the fields stay blank and unmarked; after a failed read, show_unknown blanks them
 * and marks all four.
 */
#include "controller/power_levels.h"

#include <QLineEdit>
#include <optional>

#include "level_chain.h"
#include "model.h"
#include "ui_powerlevels.h"
#include "widgets/mainwindow.h"
#include "widgets/powerlevels.h"

namespace controller {

namespace {

// Zero counts as missing, so a cable loss of exactly 0.0 dB is marked like one that was not read.
// This only sets the mark; the caller resets the styles beforehand.
void mark_when_missing(QLineEdit* field, std::optional<double> value) {
    if (!value || *value == 0.0)
        field->setStyleSheet(QString::fromLatin1(PowerLevels::LIGHT_RED_BACKGROUND));
}

}  // namespace

namespace {

// The four fields that can be marked; the generator and output level fields are never coloured
// here.
QList<QLineEdit*> marked_fields(Ui::PowerLevels& ui) {
    return {ui.loInCableLoss, ui.ifInCableLoss, ui.xmuGain, ui.outputCableLoss};
}

// Every setter is given no value, so no field keeps a number from an earlier cycle.
void clear_panel(widgets::PowerLevels* panel) {
    panel->set_lo_in_dBm(std::nullopt);
    panel->set_lo_dBm(std::nullopt);
    panel->set_lo_in_cable_loss_dB(std::nullopt);
    panel->set_if_in_dBm(std::nullopt);
    panel->set_if_dBm(std::nullopt);
    panel->set_if_in_cable_loss_dB(std::nullopt);
    panel->set_output_dBm(std::nullopt);
    panel->set_xmu_gain_dB(std::nullopt);
    panel->set_output_cable_loss_dB(std::nullopt);
}

}  // namespace

void PowerLevels::show_unknown() {
    widgets::PowerLevels* panel = view_->power_levels();
    clear_panel(panel);
    for (QLineEdit* field : marked_fields(*panel->ui))
        field->setStyleSheet(QString::fromLatin1(LIGHT_RED_BACKGROUND));
}

void PowerLevels::update_subview_from_model() {
    widgets::PowerLevels* panel = view_->power_levels();
    auto& ui = *panel->ui;
    clear_panel(panel);
    // The reset comes before the connection check, so a mark from an earlier cycle or from
    // show_unknown does not survive a disconnect.
    for (QLineEdit* field : marked_fields(ui)) field->setStyleSheet(QString());
    if (!view_->is_connected()) return;

    // One read supplies all fields, so the displayed levels come from the same moment.
    const LevelChain chain = read_level_chain(*model_);
    panel->set_lo_in_dBm(chain.lo_in_dBm);
    panel->set_lo_dBm(chain.lo_generator_dBm);
    panel->set_lo_in_cable_loss_dB(chain.lo_cable_loss_dB);
    panel->set_if_in_dBm(chain.if_in_dBm);
    panel->set_if_dBm(chain.if_generator_dBm);
    panel->set_if_in_cable_loss_dB(chain.if_cable_loss_dB);
    panel->set_output_dBm(chain.output_dBm);
    panel->set_xmu_gain_dB(chain.xmu_gain_dB);
    panel->set_output_cable_loss_dB(chain.output_cable_loss_dB);

    mark_when_missing(ui.loInCableLoss, chain.lo_cable_loss_dB);
    mark_when_missing(ui.ifInCableLoss, chain.if_cable_loss_dB);
    mark_when_missing(ui.xmuGain, chain.xmu_gain_dB);
    mark_when_missing(ui.outputCableLoss, chain.output_cable_loss_dB);
}

}  // namespace controller
