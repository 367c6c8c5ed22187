/*
 * Implements the XMU driver on top of GenericInstrument's query, write and block-data calls, and
 * checks whether an identity string names the converter's model. The identity accessors split
 * id_string() at commas and pick one trimmed field by position. The serial number and firmware
 * count from the back, so extra middle fields do not shift them. The auxiliary outputs turn a
 * comma list into a "0b" bit string and back, and calibration data travel as block data after a
 * command.
 */
#include "xmu.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <vector>

#include "errors.h"
#include "generator.h"
#include "number_text.h"

namespace {

// Splits at every comma without trimming, so there is always one more field than there are commas:
// an empty text gives one empty field and a trailing comma gives an empty last field. The views
// point into the caller's text.
std::vector<std::string_view> split_commas(std::string_view text) {
    std::vector<std::string_view> fields;
    for (;;) {
        const auto comma = text.find(',');
        fields.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) return fields;
        text.remove_prefix(comma + 1);
    }
}

// Field `index` of the identity counted from the front (>= 0) or from the back (< 0).
std::string identity_field(const std::string& identity, int index, const char* name) {
    const auto fields = split_commas(identity);
    const int count = static_cast<int>(fields.size());
    // A negative index counts from the back: with four fields, -1 becomes 3 and -2 becomes 2.
    const int at = index >= 0 ? index : count + index;
    if (at < 0 || at >= count)
        throw ParseError(std::string("identity '") + identity + "' has no " + name + " field");
    return std::string(trim(fields[static_cast<std::size_t>(at)]));
}

}  // namespace

bool identifies_as_xmu(const std::string& identity) {
    const auto fields = split_commas(identity);
    if (fields.size() < 2) return false;
    const std::string_view model = trim(fields[1]);
    const std::string_view wanted = kXmuModel;
    // The four-iterator std::equal also requires equal lengths, so a model with extra characters
    // does not match.
    return std::equal(model.begin(), model.end(), wanted.begin(), wanted.end(), [](char a, char b) {
        return std::toupper(static_cast<unsigned char>(a)) ==
               std::toupper(static_cast<unsigned char>(b));
    });
}

std::string XMU::model() {
    return identity_field(id_string(), 1, "model");
}
std::string XMU::serial_no() {
    return identity_field(id_string(), -2, "serial number");
}
std::string XMU::firmware_version() {
    return identity_field(id_string(), -1, "firmware version");
}

double XMU::temperature(const char* command) {
    return scpi_double(query(command), std::string("\"") + command + "\"");
}
double XMU::ambient_temperature_C() {
    return temperature("MEAS:TEMP3?");
}
double XMU::input_module_temperature_C() {
    return temperature("MEAS:TEMP2?");
}
double XMU::output_module_temperature_C() {
    return temperature("MEAS:TEMP1?");
}

std::string XMU::band() {
    return std::string(trim(query("SOUR:FREQ:CHAN?")));
}
void XMU::set_band(const std::string& band) {
    write("SOUR:FREQ:CHAN " + band);
}

std::string XMU::gain_state() {
    return std::string(trim(query("INPUT:GAIN:STAT?")));
}
void XMU::set_gain_state(const std::string& gain_state) {
    write("INPUT:GAIN:STAT " + gain_state);
}

std::string XMU::aux_out() {
    const std::string answer = query("ROUT:CLOS:STAT?");
    std::string bits = "0b";
    // Each comma-separated piece is appended as it came, so an answer "1,0,1" becomes "0b101".
    for (const auto piece : split_commas(trim(answer))) bits += piece;
    return bits;
}

void XMU::set_aux_out(const std::string& bits) {
    std::string_view rest = bits;
    if (rest.substr(0, 2) == "0b") rest.remove_prefix(2);
    // Outputs are numbered from 1 in character order; any character other than '1' opens its
    // output.
    for (std::size_t i = 0; i < rest.size(); ++i)
        write((rest[i] == '1' ? "ROUT:CLOS " : "ROUT:OPEN ") + std::to_string(i + 1));
}

QByteArray XMU::read_cal(const char* command) {
    write(command);
    return read_block_data().second;
}

void XMU::write_cal(const char* command, const QByteArray& data) {
    // The block data sit between the command text and a final line feed.
    write_raw_no_end(command);
    write_block_data(data);
    write_raw_no_end("\n");
}

QByteArray XMU::factory_cal_data() {
    return read_cal("CAL:DATA:FACT?");
}
void XMU::set_factory_cal_data(const QByteArray& data) {
    write_cal("CAL:DATA:FACT ", data);
}
QByteArray XMU::user_cal_data() {
    return read_cal("CAL:DATA:USER?");
}
void XMU::set_user_cal_data(const QByteArray& data) {
    write_cal("CAL:DATA:USER ", data);
}
