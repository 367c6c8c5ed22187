#pragma once

#include <QString>
#include <utility>

#include "controller/subcontroller.h"

class Model;

namespace controller {

// The cable files in force (absolute paths) into the settings, so that the next start loads
// them again; an error on standard error when the settings cannot be saved.
void remember_cables(const Model& model);
// Loads the cable files the settings remember into the model. Gives what could not be loaded,
// as the window shows it ("" when every file loaded): a file that is missing or damaged now
// leaves its correction out and stays remembered.
QString load_remembered_cables(Model& model);

// One point of an output correction as the window shows it: "28.5 GHz", "0.4123 dB".
std::pair<QString, QString> correction_point_texts(double frequency_Hz, double correction_dB);

// The corrections panels: loads and clears the three cable corrections, explains why a file
// did not load (the correction in force before stays), warns of a loaded cable that passes
// nothing somewhere, and saves the converter's factory calibration data as a folder.
class Corrections : public SubController {
    Q_OBJECT
  public:
    using SubController::SubController;

    void connect_qt_signals_and_slots() override;
    void update_subview_from_model() override;

    void load_if_in_corrections();
    void load_lo_in_corrections();
    void load_xmu_out_corrections();
    void download_xmu_out_corrections();
    // Loads the output correction the Calibration tab names, or clears it when the field is
    // empty; a file that cannot be read is told with its line and reason, and the correction
    // in force before stays.
    void load_output_correction();

    // Why the file did not load; when it was read but not understood, with the reader's
    // reason (line and cause) after the file name.
    void display_load_corrections_error_for(const QString& filename);

    // The folder of the last fully successful download; the next save dialog starts there.
    const QString& last_download_path() const { return last_download_path_; }

  private:
    struct Row;
    void load(const Row& row);

    QString last_download_path_;
};

}  // namespace controller
