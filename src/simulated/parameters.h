#pragma once

#include <QByteArray>
#include <string>

namespace simulated {

// Settings shared by every simulated converter. Identity and calibration data are taken when
// a converter is created; temperatures at every reading; the output count at every
// auxiliary-output write.
struct XmuParameters {
    std::string model = "XMU100A";
    long long serial_no = 101026;
    std::string firmware = "TamroV1.0.10";
    QByteArray factory_cal;  // the shipped "factory_cal.txt" unless changed
    QByteArray user_cal;     // the shipped "user_cal.txt"
    double ambient_temp_C = 25.0;
    double input_temp_C = 27.0;
    double output_temp_C = 30.0;
    int aux_out_bits = 12;
};

// The one record; the first use reads the shipped data files (a missing one gives empty data).
XmuParameters& xmu_parameters();

// The shipped defaults, read again: for resetting the record between uses.
XmuParameters default_xmu_parameters();

}  // namespace simulated
