/*
 * Reads and sets the generator's output, modulation, frequency and level over SCPI. Each getter
 * sends a query and parses the answer with scpi_bool or scpi_double. Each setter writes a command
 * carrying "1"/"0" or the value's number text with its unit.
 */
#include "generator.h"

#include <QString>

#include "errors.h"
#include "number_text.h"

namespace {
const char* bit(bool on) {
    return on ? "1" : "0";
}
}  // namespace

// After trimming, "1" and "0" are accepted, as are ON and OFF in any letter case, e.g. " on\n"
// gives true. Anything else throws with an excerpt of the raw answer.
bool scpi_bool(std::string_view answer) {
    const std::string_view text = trim(answer);
    if (text == "1") return true;
    if (text == "0") return false;
    const QString word = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
    if (word.compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0) return true;
    if (word.compare(QLatin1String("OFF"), Qt::CaseInsensitive) == 0) return false;
    throw ParseError("answer is not a boolean: " + quoted_excerpt(answer));
}

// `what` names the query in the message; the Generator wrappers pass the command in quotes.
double scpi_double(std::string_view answer, const std::string& what) {
    if (const auto value = parse_double(answer)) return *value;
    throw ParseError("answer to " + what + " is not a number: " + quoted_excerpt(answer));
}

bool Generator::query_bool(const std::string& command) {
    return scpi_bool(query(command));
}

double Generator::query_double(const std::string& command) {
    return scpi_double(query(command), "\"" + command + "\"");
}

bool Generator::on() {
    return query_bool("OUTP:STAT?");
}
void Generator::set_on(bool on) {
    write(std::string("OUTP:STAT ") + bit(on));
}
void Generator::switch_off_now() {
    write_now("OUTP:STAT 0");
}

bool Generator::modulation() {
    return query_bool("SOUR1:IQ:STAT?");
}
void Generator::set_modulation(bool on) {
    write(std::string("SOUR1:IQ:STAT ") + bit(on));
}

bool Generator::iq_swap() {
    return query_bool("SOUR1:IQ:SWAP?");
}
void Generator::set_iq_swap(bool on) {
    write(std::string("SOUR1:IQ:SWAP ") + bit(on));
}

bool Generator::adjust_iq_modulator_current_frequency() {
    return query_bool("CAL1:IQM:LOC?");
}

double Generator::frequency_Hz() {
    return query_double("SOUR1:FREQ:CW?");
}
void Generator::set_frequency_Hz(double frequency_Hz) {
    // number_text converts the double, and the unit is always stated as Hz.
    write("SOUR1:FREQ:CW " + number_text(frequency_Hz) + " Hz");
}

double Generator::power_dBm() {
    return query_double("SOUR1:POW:LEV:IMM:AMPL?");
}
void Generator::set_power_dBm(const Number& power_dBm) {
    // The caller's Number text is sent unchanged, so its own formatting reaches the instrument.
    write("SOUR1:POW:LEV:IMM:AMPL " + power_dBm.text() + " dBm");
}

double Generator::pep_dBm() {
    return query_double("SOUR1:POW:PEP?");
}

bool Generator::compensate_absolute_level() {
    return query_bool("SOUR1:CORR:FRES:RF:USER:ALEV:STAT?");
}
void Generator::set_compensate_absolute_level(bool on) {
    write(std::string("SOUR1:CORR:FRES:RF:USER:ALEV:STAT ") + bit(on));
}

std::optional<double> Generator::absolute_level_correction() {
    const std::string command = "SOUR1:CORR:FRES:RF:USER:ALEV:VALUE?";
    const std::string answer = query(command);
    // A blank answer means no correction is set, and gives no value rather than a ParseError.
    if (trim(answer).empty()) return std::nullopt;
    return scpi_double(answer, "\"" + command + "\"");
}

void Generator::upload_user_file(const std::string& filename) {
    // The current directory is saved so it can be restored after uploading from "/var/user".
    const std::string here = file().cd();
    file().cd("/var/user");
    file().upload_file(filename);
    file().cd(here);
}
