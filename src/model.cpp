#include "model.h"

#include <cmath>
#include <cstdio>
#include <string_view>

#include "errors.h"
#include "factory_cal_file/factory_cal_file.h"
#include "gain_states.h"
#include "number_text.h"

namespace {

// Opens a new link in `slot` (releasing any earlier one), logs it, asks its identity once
// (kept in `identity`) and runs `then`. A failing step is caught: `failure` tells what failed,
// a trace line when `trace`, `disconnect` runs, the result is false.
template <class Link, class Then, class Disconnect>
bool connect_link(std::unique_ptr<Link>& slot, const std::string& address, int port,
                  const char* log_name, const char* operation, std::optional<std::string>& identity,
                  std::optional<Model::ConnectFailure>& failure, bool trace, Then then,
                  Disconnect disconnect) {
    failure.reset();
    try {
        slot = std::make_unique<Link>();
        slot->open_tcp(address, port);
        slot->open_log(log_name);
        slot->print_info();
        identity = slot->id_string();
        then();
        return slot->connected();
    } catch (const std::exception& e) {
        if (trace) {
            std::printf("error in Model.%s: '%s'\n", operation, e.what());
            std::fflush(stdout);
        }
        failure = Model::ConnectFailure{failure_kind(e), e.what()};
        disconnect();
        return false;
    }
}

// Nothing infinite or NaN is ever sent to an instrument.
double require_finite(double value, const char* what) {
    if (!std::isfinite(value))
        throw NonFiniteValueError(std::string(what) + " is not a finite number (" +
                                  number_text(value) + "): check the band table and corrections");
    return value;
}

bool contains_q705(std::string options) {
    for (auto& c : options) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return options.find("Q705") != std::string::npos;
}

}  // namespace

Model::Model(int if_port, int lo_port, int xmu_port)
    : if_port_(if_port),
      lo_port_(lo_port),
      xmu_port_(xmu_port),
      bands_(std::make_unique<Bands>()) {}

Model::~Model() = default;

// ------------------------------------------------------------------ update cycles

Model::UpdateCycle::UpdateCycle(Model& model) : model_(model) {
    ++model_.open_cycles_;
}

Model::UpdateCycle::~UpdateCycle() {
    if (--model_.open_cycles_ == 0) model_.remembered_.clear();
}

template <class T, class Read>
T Model::read_once(Instrument instrument, const char* key, Read read) {
    if (open_cycles_ == 0) return read();
    auto slot = std::make_pair(instrument, std::string(key));
    if (const auto found = remembered_.find(slot); found != remembered_.end())
        return std::get<T>(found->second);
    T value = read();
    remembered_.emplace(std::move(slot), value);
    return value;
}

void Model::forget(Instrument instrument) {
    for (auto it = remembered_.begin(); it != remembered_.end();)
        it = it->first.first == instrument ? remembered_.erase(it) : std::next(it);
}

// ------------------------------------------------------------------ links

Generator& Model::if_link() const {
    if (!if_instr_) throw InstrumentError("the IF generator is not connected");
    return *if_instr_;
}

Generator& Model::lo_link() const {
    if (!lo_instr_) throw InstrumentError("the LO generator is not connected");
    return *lo_instr_;
}

XMU& Model::xmu_link() const {
    if (!xmu_instr_) throw InstrumentError("the XMU is not connected");
    return *xmu_instr_;
}

const Bands& Model::band_table() const {
    if (!bands_) throw MissingKeyError("there is no band table while the XMU is not connected");
    return *bands_;
}

bool Model::connect_if(const std::string& ip_address) {
    forget(Instrument::IF);
    if_ip_address_ = ip_address;
    return connect_link(
        if_instr_, ip_address, if_port_, "if.log", "connect_if", if_identity_,
        last_connect_failure_, connect_trace_, [] {}, [this] { disconnect_if(); });
}

bool Model::connect_lo(const std::string& ip_address) {
    forget(Instrument::LO);
    lo_ip_address_ = ip_address;
    return connect_link(
        lo_instr_, ip_address, lo_port_, "lo.log", "connect_lo", lo_identity_,
        last_connect_failure_, connect_trace_, [] {}, [this] { disconnect_lo(); });
}

bool Model::connect_xmu(const std::string& ip_address) {
    forget(Instrument::XMU);
    xmu_ip_address_ = ip_address;
    return connect_link(
        xmu_instr_, ip_address, xmu_port_, "xmu.log", "connect_xmu", xmu_identity_,
        last_connect_failure_, connect_trace_, [this] { load_xmu_factory_data(); },
        [this] { disconnect_xmu(); });
}

void Model::disconnect_if() {
    forget(Instrument::IF);
    if (if_instr_) if_instr_->close();
    if_instr_.reset();
    if_identity_.reset();
}

void Model::disconnect_lo() {
    forget(Instrument::LO);
    if (lo_instr_) lo_instr_->close();
    lo_instr_.reset();
    lo_identity_.reset();
}

void Model::disconnect_xmu() {
    forget(Instrument::XMU);
    if (xmu_instr_) xmu_instr_->close();
    xmu_instr_.reset();
    xmu_identity_.reset();
    clear_xmu_factory_data();
}

void Model::disconnect_all() {
    disconnect_if();
    disconnect_lo();
    disconnect_xmu();
}

bool Model::is_if_connected() const {
    return if_instr_ && if_instr_->connected();
}
bool Model::is_lo_connected() const {
    return lo_instr_ && lo_instr_->connected();
}
bool Model::is_xmu_connected() const {
    return xmu_instr_ && xmu_instr_->connected();
}
bool Model::is_connected() const {
    return is_if_connected() && is_lo_connected() && is_xmu_connected();
}

bool Model::is_if_koravel() {
    return if_link().is_koravel();
}
bool Model::is_lo_koravel() {
    return lo_link().is_koravel();
}
bool Model::is_xmu_koravel() {
    return xmu_link().is_koravel();
}
bool Model::is_if_q705_option() {
    return contains_q705(if_link().options_string());
}

void Model::preset_if() {
    forget(Instrument::IF);
    if_link().preset();
    if_link().pause(5000);
}

void Model::preset_lo() {
    forget(Instrument::LO);
    lo_link().preset();
    lo_link().pause(5000);
}

void Model::preset_xmu() {
    forget(Instrument::XMU);
    xmu_link().preset();
    xmu_link().pause(5000);
}

// ------------------------------------------------------------------ factory data and corrections

void Model::clear_xmu_factory_data() {
    bands_.reset();
    xmu_corrections_.reset();
}

void Model::set_fallback_band_table() {
    const auto serial_no = parse_integer(xmu_serial_no());
    if (!serial_no) throw ParseError("the XMU's serial number is not a whole number");
    bands_ = shipped_bands(*serial_no);
}

bool Model::load_xmu_factory_data() {
    clear_xmu_factory_data();
    std::unique_ptr<FactoryCalFile> factory;
    try {
        const std::string serial_no = xmu_serial_no();
        QByteArray contents = xmu_factory_cal_data();
        factory = std::make_unique<FactoryCalFile>(serial_no, std::move(contents));
    } catch (const std::exception&) {
        set_fallback_band_table();
        return false;
    }
    FactoryTables tables = factory_tables(*factory);
    bands_ = std::move(tables.bands);
    xmu_corrections_ = std::move(tables.gain_corrections);
    return xmu_corrections_ != nullptr;
}

namespace {

// A file that does not load leaves the correction in force as it was: the bench goes on with
// what it had, and `error` says why the new one was refused.
bool load_correction(std::unique_ptr<TouchstoneFile>& slot, std::optional<std::string>& error,
                     const std::string& filename) {
    auto file = std::make_unique<TouchstoneFile>();
    if (file->load_from_file(filename)) {
        slot = std::move(file);
        error.reset();
        return true;
    }
    error = file->last_error().value_or(filename + ": cannot be loaded");
    return false;
}

}  // namespace

bool Model::load_if_in_corrections(const std::string& f) {
    return load_correction(if_in_corrections_, last_correction_error_, f);
}
bool Model::load_lo_in_corrections(const std::string& f) {
    return load_correction(lo_in_corrections_, last_correction_error_, f);
}
bool Model::load_xmu_out_corrections(const std::string& f) {
    return load_correction(xmu_out_corrections_, last_correction_error_, f);
}

// ------------------------------------------------------------------ plain accessors

std::string Model::xmu_serial_no() {
    return xmu_link().serial_no();
}
std::string Model::xmu_model() {
    return xmu_link().model();
}
std::string Model::xmu_firmware_version() {
    return read_once<std::string>(Instrument::XMU, "firmware",
                                  [this] { return xmu_link().firmware_version(); });
}
double Model::ambient_temp_C() {
    return read_once<double>(Instrument::XMU, "ambient temperature",
                             [this] { return xmu_link().ambient_temperature_C(); });
}
double Model::input_temp_C() {
    return read_once<double>(Instrument::XMU, "input temperature",
                             [this] { return xmu_link().input_module_temperature_C(); });
}
double Model::output_temp_C() {
    return read_once<double>(Instrument::XMU, "output temperature",
                             [this] { return xmu_link().output_module_temperature_C(); });
}
std::string Model::xmu_gain_state() {
    return read_once<std::string>(Instrument::XMU, "gain state",
                                  [this] { return xmu_link().gain_state(); });
}
void Model::set_xmu_gain_state(const std::string& scpi) {
    forget(Instrument::XMU);
    xmu_link().set_gain_state(scpi);
}
std::string Model::xmu_band() {
    return read_once<std::string>(Instrument::XMU, "band", [this] { return xmu_link().band(); });
}
void Model::set_xmu_band(const std::string& scpi) {
    forget(Instrument::XMU);
    xmu_link().set_band(scpi);
}
QByteArray Model::xmu_factory_cal_data() {
    return xmu_link().factory_cal_data();
}
bool Model::if_on() {
    return read_once<bool>(Instrument::IF, "on", [this] { return if_link().on(); });
}
void Model::set_if_on(bool on) {
    forget(Instrument::IF);
    if_link().set_on(on);
}
bool Model::if_mod() {
    return read_once<bool>(Instrument::IF, "modulation", [this] { return if_link().modulation(); });
}
void Model::set_if_mod(bool on) {
    forget(Instrument::IF);
    if_link().set_modulation(on);
}
bool Model::if_iq_swap() {
    return read_once<bool>(Instrument::IF, "iq swap", [this] { return if_link().iq_swap(); });
}
void Model::set_if_iq_swap(bool on) {
    forget(Instrument::IF);
    if_link().set_iq_swap(on);
}
double Model::if_frequency_Hz() {
    return read_once<double>(Instrument::IF, "frequency",
                             [this] { return if_link().frequency_Hz(); });
}
void Model::set_if_frequency_Hz(double f) {
    forget(Instrument::IF);
    if_link().set_frequency_Hz(require_finite(f, "the IF frequency"));
}
bool Model::if_adjust_iq_modulator_current_frequency() {
    forget(Instrument::IF);
    return if_link().adjust_iq_modulator_current_frequency();
}
bool Model::lo_on() {
    return read_once<bool>(Instrument::LO, "on", [this] { return lo_link().on(); });
}
void Model::set_lo_on(bool on) {
    forget(Instrument::LO);
    lo_link().set_on(on);
}
double Model::lo_frequency_Hz() {
    return read_once<double>(Instrument::LO, "frequency",
                             [this] { return lo_link().frequency_Hz(); });
}
void Model::set_lo_frequency_Hz(double f) {
    forget(Instrument::LO);
    lo_link().set_frequency_Hz(require_finite(f, "the LO frequency"));
}
double Model::if_generator_power_dBm() {
    return read_once<double>(Instrument::IF, "level", [this] { return if_link().power_dBm(); });
}
double Model::lo_generator_power_dBm() {
    return read_once<double>(Instrument::LO, "level", [this] { return lo_link().power_dBm(); });
}

// ------------------------------------------------------------------ levels

double Model::if_power_dBm() {
    double level = if_generator_power_dBm();
    if (if_in_corrections_) level += if_in_corrections_->s21_dB(if_frequency_Hz());
    return level;
}

void Model::set_if_power_dBm(double power_dBm) {
    double level = power_dBm;
    if (if_in_corrections_) level -= if_in_corrections_->s21_dB(if_frequency_Hz());
    forget(Instrument::IF);
    if_link().set_power_dBm(require_finite(level, "the IF generator level"));
}

double Model::if_pep_dBm() {
    try {
        double pep =
            read_once<double>(Instrument::IF, "pep", [this] { return if_link().pep_dBm(); });
        if (if_in_corrections_) pep += if_in_corrections_->s21_dB(if_frequency_Hz());
        return pep;
    } catch (const InstrumentTimeout&) {
        forget(Instrument::IF);
        if_link().errors();
        if_link().clear_status();
        return if_power_dBm();
    }
}

double Model::lo_power_dBm() {
    double level = lo_generator_power_dBm();
    if (lo_in_corrections_) level += lo_in_corrections_->s21_dB(lo_frequency_Hz());
    return level;
}

void Model::set_lo_power_dBm(const Number& power_dBm) {
    if (!lo_in_corrections_) {
        require_finite(power_dBm.as_double(), "the LO generator level");
        forget(Instrument::LO);
        lo_link().set_power_dBm(power_dBm);
        return;
    }
    const double level = power_dBm.as_double() - lo_in_corrections_->s21_dB(lo_frequency_Hz());
    forget(Instrument::LO);
    lo_link().set_power_dBm(require_finite(level, "the LO generator level"));
}

// ------------------------------------------------------------------ the output

void Model::configure_for_output(const std::string& band_name, const std::string& gain_state_name,
                                 double frequency_Hz, double power_dBm) {
    const Bands& table = band_table();
    const BandDefinition& band = table.definition(band_name);
    const double lo_frequency = band.lo_frequency_Hz();
    set_lo_frequency_Hz(lo_frequency);

    const double if_frequency = table.calculate_if_Hz(band_name, lo_frequency, frequency_Hz);
    set_if_frequency_Hz(if_frequency);

    set_lo_power_dBm(band.lo_rms_power_dBm());

    const std::string band_scpi = band.scpi();
    const auto gain_state = gain_state_scpi(gain_state_name);
    if (!gain_state) throw MissingKeyError("unknown gain state '" + gain_state_name + "'");
    const std::string& gain_state_scpi_value = *gain_state;

    const double ambient = ambient_temp_C();
    double if_target = power_dBm;
    if (xmu_corrections_)
        if_target -=
            xmu_corrections_->s21_dB(frequency_Hz, band_scpi, gain_state_scpi_value, ambient);
    if (xmu_out_corrections_) if_target -= xmu_out_corrections_->s21_dB(frequency_Hz);
    set_if_power_dBm(if_target);

    set_xmu_gain_state(gain_state_scpi_value);
    set_xmu_band(band_scpi);
    set_lo_on(true);
    set_if_on(true);
}

bool Model::output_on() {
    return if_on() && lo_on();
}

void Model::set_output_on(bool on) {
    set_if_on(on);
    set_lo_on(on);
}

double Model::output_frequency_Hz() {
    const std::string scpi = xmu_band();
    const Bands& table = band_table();
    if (!table.find_band_by_scpi(scpi))
        throw MissingKeyError("no band of the band table has the XMU's band '" + scpi + "'");
    const double lo_frequency = lo_frequency_Hz();
    const double if_frequency = if_frequency_Hz();
    const auto band = table.find_band_in_use(scpi, lo_frequency);
    return table.calculate_output_frequency_Hz(*band, lo_frequency, if_frequency);
}

double Model::xmu_gain_at(double frequency_Hz) {
    const std::string band = xmu_band();
    const std::string gain_state = xmu_gain_state();
    const double ambient = ambient_temp_C();
    if (!xmu_corrections_) throw MissingKeyError("no gain corrections are loaded");
    return xmu_corrections_->s21_dB(frequency_Hz, band, gain_state, ambient);
}

double Model::output_power_dBm() {
    double level = if_power_dBm();
    if (xmu_out_corrections_) level += xmu_out_corrections_->s21_dB(output_frequency_Hz());
    if (xmu_corrections_) level += xmu_gain_at(output_frequency_Hz());
    return level;
}

std::optional<double> Model::xmu_gain_dB() {
    try {
        return xmu_gain_at(output_frequency_Hz());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}
