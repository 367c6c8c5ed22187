#pragma once

#include <QString>
#include <optional>
#include <string>
#include <vector>

class Model;

// Saving the converter's factory calibration data as a folder of files ("Download"), for every
// front end.

// The name the folder is proposed under: "<model>_<serial number>_factory_cal_data" (two
// exchanges with the converter).
std::string factory_data_folder_name(Model& model);

// Reads the converter's factory data (and its serial number) and saves them as the folder
// `path` (FactoryCalFile::save). No value when everything was saved; otherwise the message
// shown to the operator: "*error retrieving factory cal data", "*error parsing factory cal
// data", "*error saving factory cal data", or "*error in factory cal data: <why>" when the
// folder was written but the data did not split as they should. `written`, when given, gets
// the paths of the files in the folder ("Gain/Band_1_25.0_HI.s2p") once the save succeeded.
// `why`, when given, gets the system's reason a save failed ("<path>: Permission denied").
std::optional<std::string> download_factory_data(Model& model, const QString& path,
                                                 std::vector<std::string>* written = nullptr,
                                                 std::string* why = nullptr);
