#pragma once

#include <QString>

#include "controller/subcontroller.h"
#include "plot_data.h"

namespace controller {

// The plots: the loaded cable corrections with the frequencies in use, and the converter's
// gain over the present band at the measured ambient temperature, from what the update cycle
// reads anyway (no exchange of their own); and their export as PNG and CSV.
class Plots : public SubController {
    Q_OBJECT
  public:
    using SubController::SubController;

    void connect_qt_signals_and_slots() override;
    void update_subview_from_model() override;
    void show_unknown() override;
    QString what_it_shows() const override { return QStringLiteral("the plots"); }

    // Asks for a file name and writes "<name>.png" and "<name>.csv" beside each other.
    void export_plots();

  private:
    PlotContent corrections_content();
    PlotContent gain_content();
    // The output frequency when the converter's band is one of the band table.
    std::optional<double> output_frequency_Hz();

    QString last_export_folder_;
};

}  // namespace controller
