/*
 * Carries out the factory-data download for the front ends by wrapping FactoryCalFile. The data
 * are read from the model, turned into a FactoryCalFile under the model's serial number, and
 * saved. Written paths are reported, then any data error. A data error is reported only once the
 * folder has been saved.
 */
#include "factory_download.h"

#include <QByteArray>
#include <memory>

#include "factory_cal_file/factory_cal_file.h"
#include "model.h"

std::string factory_data_folder_name(Model& model) {
    const std::string xmu_model = model.xmu_model();
    return xmu_model + "_" + model.xmu_serial_no() + "_factory_cal_data";
}

std::optional<std::string> download_factory_data(Model& model, const QString& path,
                                                 std::vector<std::string>* written,
                                                 std::string* why) {
    QByteArray data;
    try {
        // Any std::exception is turned into a fixed message, and its own text is lost.
        data = model.xmu_factory_cal_data();
    } catch (const std::exception&) {
        return "*error retrieving factory cal data";
    }
    const std::string serial_no = model.xmu_serial_no();
    std::unique_ptr<FactoryCalFile> factory_cal_file;
    try {
        factory_cal_file = std::make_unique<FactoryCalFile>(serial_no, std::move(data));
    } catch (const std::exception&) {
        return "*error parsing factory cal data";
    }
    // `why` is filled only on a save failure; `written` is left untouched in that case.
    if (const auto failed = factory_cal_file->save_failure(path)) {
        if (why) *why = *failed;
        return "*error saving factory cal data";
    }
    if (written)
        for (const auto& file : factory_cal_file->saved_files()) written->push_back(file.path());
    // Checked after the save, so split problems still leave a complete folder, and `written` has
    // been filled.
    if (const auto& error = factory_cal_file->error())
        return "*error in factory cal data: " + *error;
    return std::nullopt;
}
