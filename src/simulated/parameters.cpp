/*
 * Fills simulated converter settings from shipped calibration resources and keeps one shared,
 * changeable record of them, built on first use.
 */
#include "simulated/parameters.h"

#include <stdexcept>

#include "resources.h"

namespace simulated {

namespace {

QByteArray shipped(const char* path) {
    try {
        return read_resource(QString::fromLatin1(path));
    } catch (const std::runtime_error&) {
        return {};  // not shipped in this build: the converter holds no data
    }
}

}  // namespace

XmuParameters default_xmu_parameters() {
    XmuParameters parameters;
    parameters.factory_cal = shipped(":/simulated/factory_cal.txt");
    parameters.user_cal = shipped(":/simulated/user_cal.txt");
    return parameters;
}

XmuParameters& xmu_parameters() {
    // Initialised once, on the first call; later calls return the same record, including any
    // changes made through it.
    static XmuParameters parameters = default_xmu_parameters();
    return parameters;
}

}  // namespace simulated
