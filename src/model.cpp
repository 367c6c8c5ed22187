/*
 * Carries out each bench operation by combining three members. links_ makes the exchanges with the
 * IF and LO generators, the converter and the power sensor. reads_ remembers, within an update
 * cycle, what each instrument read under a per-value key, and keeps each write to compare with its
 * read-back. corrections_ holds the band table, the cable, gain and output corrections and the IF
 * offset. Getters read through reads_.read_once() and setters go through write(); connecting or
 * disconnecting an instrument first drops what reads_ holds of it, and levels add a cable's S21
 * when read and subtract it when set.
 */
#include "model.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "errors.h"
#include "factory_cal_file/factory_cal_file.h"
#include "gain_states.h"
#include "number_text.h"
#include "output_planner.h"
#include "xmu.h"

namespace {

// How long a preset is given to finish.
constexpr int kPresetWait_ms = 5000;

// Nothing infinite or NaN is ever sent to an instrument.
double require_finite(double value, const char* what) {
    // Used as a guard before a value reaches a link; the message carries the caller's name for the
    // value and the value as text, so the operator sees which computed figure went bad.
    if (!std::isfinite(value))
        throw NonFiniteValueError(std::string(what) + " is not a finite number (" +
                                  number_text(value) + "): check the band table and corrections");
    return value;
}

// Takes the options by value to upper-case a copy; the cast through unsigned char keeps
// std::toupper defined for bytes above 127. The match is anywhere in the text, so "q705" and
// "B10,Q705" both count.
bool contains_q705(std::string options) {
    for (auto& c : options) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return options.find("Q705") != std::string::npos;
}

}  // namespace

// links_ is built before reads_, which takes it; this holds only because links_ is declared before
// reads_ in the class, since members are initialized in declaration order.
Model::Model(int if_port, int lo_port, int xmu_port, int sensor_port)
    : default_if_port_(if_port),
      default_lo_port_(lo_port),
      default_xmu_port_(xmu_port),
      links_(if_port, lo_port, xmu_port, sensor_port),
      reads_(links_) {
    // Until a cycle has shown what the front end reads, the read ahead asks every value a
    // cycle can read ahead: the window's first update after connecting reads them all.
    reads_.learn({[this] { xmu_firmware_version(); }, [this] { ambient_temp_C(); },
                  [this] { input_temp_C(); }, [this] { output_temp_C(); },
                  [this] { xmu_gain_state(); }, [this] { xmu_band(); }, [this] { if_on(); },
                  [this] { if_mod(); }, [this] { if_iq_swap(); }, [this] { if_frequency_Hz(); },
                  [this] { if_generator_power_dBm(); }, [this] { lo_on(); },
                  [this] { lo_frequency_Hz(); }, [this] { lo_generator_power_dBm(); }});
}

Model::~Model() = default;

// Opening here and closing in the destructor pairs every open with a close, also when the cycle is
// left by an exception.
Model::UpdateCycle::UpdateCycle(Model& model) : model_(model) {
    model_.reads_.open_cycle();
}

Model::UpdateCycle::~UpdateCycle() {
    model_.reads_.close_cycle();
}

// The sent value is wrapped as BenchReads::Value and the getter as a lambda on this model, so
// reads_ can ask the value again without knowing Model. T must be the getter's return type:
// set_lo_generator_power_dBm() passes a double, not its Number, to match lo_generator_power_dBm().
template <class T, class Write>
void Model::write(BenchInstrument instrument, const char* key, T sent, Write send,
                  T (Model::*read)()) {
    reads_.write(instrument, key, BenchReads::Value(std::move(sent)), send,
                 [this, read] { (this->*read)(); });
}

void Model::preset(BenchInstrument instrument) {
    // A preset changes the instrument: an action that fails after it leaves the bench safe.
    reads_.begin_write(instrument);
    // Writes sent before the preset are dropped without a read-back: the preset resets those
    // settings, so comparing them would report mismatches.
    reads_.forget_sent(instrument);
    links_.on(instrument, [&] {
        // The converter's link is cast to GenericInstrument so both branches of the conditional
        // have one type.
        GenericInstrument& link = instrument == BenchInstrument::XMU
                                      ? static_cast<GenericInstrument&>(links_.xmu_link())
                                      : links_.generator_link(instrument);
        link.preset();
        // The wait is the shorter of 5000 ms and the link time-out: a 3000 ms time-out gives 3000
        // ms, a 10000 ms one gives 5000 ms.
        link.pause(std::min(kPresetWait_ms, links_.link_timeout_ms()));
    });
}

// Both memories go, the cycle's reads and the writes awaiting read-back, so nothing from the old
// link is shown or compared.
void Model::forget(BenchInstrument instrument) {
    reads_.forget(instrument);
    reads_.forget_sent(instrument);
}

void Model::read_bench_at_once() {
    reads_.read_bench_at_once();
}

std::vector<std::string> Model::confirm_writes(bool with_update_reads) {
    return reads_.confirm_writes(with_update_reads);
}

std::vector<std::string> Model::read_back_mismatches() {
    return reads_.read_back_mismatches();
}

// ------------------------------------------------------------------ links

void Model::use_exchange_threads(ExchangeWaiter waiter) {
    links_.use_exchange_threads(std::move(waiter));
}

void Model::open_links_at_once(const std::string& if_address, const std::string& lo_address,
                               const std::string& xmu_address) {
    links_.open_links_at_once(if_address, lo_address, xmu_address);
}

bool Model::connect_if(const std::string& ip_address) {
    // Forgotten before the link is replaced, so a read remembered from the old generator cannot
    // answer for the new one.
    forget(BenchInstrument::IF);
    return links_.connect(BenchInstrument::IF, ip_address);
}

bool Model::connect_lo(const std::string& ip_address) {
    forget(BenchInstrument::LO);
    return links_.connect(BenchInstrument::LO, ip_address);
}

bool Model::connect_xmu(const std::string& ip_address) {
    return open_xmu(ip_address) && complete_xmu_connect();
}

bool Model::open_xmu(const std::string& ip_address) {
    forget(BenchInstrument::XMU);
    // Cleared before the new link opens, so a failed connection leaves no earlier converter's band
    // table or gain corrections in force.
    clear_xmu_factory_data();
    return links_.connect(BenchInstrument::XMU, ip_address);
}

bool Model::complete_xmu_connect() {
    // The step reads the factory data and succeeds when the link is still up afterwards.
    // load_xmu_factory_data()'s own result is not used: a converter whose data did not load still
    // connects.
    const bool connected = links_.connect_step(BenchInstrument::XMU, "connect_xmu", [this] {
        load_xmu_factory_data();
        return is_xmu_connected();
    });
    // A failed step leaves no half-connected converter: link, memories and factory data all go.
    if (!connected) disconnect_xmu();
    return connected;
}

void Model::disconnect_if() {
    forget(BenchInstrument::IF);
    // The IF offset describes a level sent to this generator, so it is dropped with the link.
    corrections_.set_if_offset(std::nullopt);
    links_.disconnect(BenchInstrument::IF);
}

void Model::disconnect_lo() {
    forget(BenchInstrument::LO);
    links_.disconnect(BenchInstrument::LO);
}

void Model::disconnect_xmu() {
    forget(BenchInstrument::XMU);
    links_.disconnect(BenchInstrument::XMU);
    clear_xmu_factory_data();
}

void Model::disconnect_all() {
    disconnect_if();
    disconnect_lo();
    disconnect_xmu();
}

bool Model::connect_sensor(const std::string& ip_address) {
    // Only the cycle's reads are forgotten: the sensor is never written through write(), so
    // nothing of it awaits a read-back.
    reads_.forget(BenchInstrument::Sensor);
    return links_.connect(BenchInstrument::Sensor, ip_address);
}

void Model::disconnect_sensor() {
    reads_.forget(BenchInstrument::Sensor);
    links_.disconnect(BenchInstrument::Sensor);
}

bool Model::is_sensor_connected() const {
    return links_.is_connected(BenchInstrument::Sensor);
}

double Model::sensor_reading_dBm(double frequency_Hz) {
    // Checked before the link is used, so a NaN frequency sends nothing; setting the frequency and
    // reading run in one links_.on() call, the calibration factor set just before the reading.
    require_finite(frequency_Hz, "the sensor's frequency");
    return links_.on(BenchInstrument::Sensor, [&] {
        PowerSensor& sensor = links_.sensor_link();
        sensor.set_frequency_Hz(frequency_Hz);
        return sensor.read_dBm();
    });
}

bool Model::is_if_connected() const {
    return links_.is_connected(BenchInstrument::IF);
}
bool Model::is_lo_connected() const {
    return links_.is_connected(BenchInstrument::LO);
}
bool Model::is_xmu_connected() const {
    return links_.is_connected(BenchInstrument::XMU);
}
bool Model::is_connected() const {
    return is_if_connected() && is_lo_connected() && is_xmu_connected();
}
bool Model::is_connected(BenchInstrument instrument) const {
    return links_.is_connected(instrument);
}

// The maker checks read the identity the link gave when it was opened.
bool Model::is_if_koravel() {
    // Called for its check only: without a link it fails before the stored identity is looked at.
    // A stored identity answers without an exchange; otherwise the instrument is asked.
    links_.if_link();
    if (if_identity()) return names_koravel(*if_identity());
    return links_.on(BenchInstrument::IF, [this] { return links_.if_link().is_koravel(); });
}
bool Model::is_lo_koravel() {
    links_.lo_link();
    if (lo_identity()) return names_koravel(*lo_identity());
    return links_.on(BenchInstrument::LO, [this] { return links_.lo_link().is_koravel(); });
}
bool Model::is_xmu_koravel() {
    links_.xmu_link();
    if (xmu_identity()) return names_koravel(*xmu_identity());
    return links_.on(BenchInstrument::XMU, [this] { return links_.xmu_link().is_koravel(); });
}
bool Model::is_if_q705_option() {
    // Options read ahead by open_links_at_once() are used when present; otherwise the generator is
    // asked.
    if (const auto options = links_.take_options_ahead()) return contains_q705(*options);
    return contains_q705(
        links_.on(BenchInstrument::IF, [this] { return links_.if_link().options_string(); }));
}

void Model::preset_if() {
    preset(BenchInstrument::IF);
}
void Model::preset_lo() {
    preset(BenchInstrument::LO);
}
void Model::preset_xmu() {
    preset(BenchInstrument::XMU);
}

// ------------------------------------------------------------------ factory data and corrections

void Model::clear_xmu_factory_data() {
    corrections_.clear_factory_data();
}

bool Model::load_xmu_factory_data() {
    clear_xmu_factory_data();
    std::unique_ptr<FactoryCalFile> factory;
    try {
        // As read ahead while the generators were checked, when they were.
        BenchLinks::FactoryDataAhead ahead = links_.take_factory_data_ahead();
        // Each part comes from the read-ahead when there is one and from the converter otherwise;
        // the contents are moved out, not copied.
        const std::string serial_no = ahead.serial_no ? *ahead.serial_no : xmu_serial_no();
        QByteArray contents = ahead.contents ? std::move(*ahead.contents) : xmu_factory_cal_data();
        // Building the file can throw on data it cannot read; the handler below turns that into
        // the fallback.
        factory = std::make_unique<FactoryCalFile>(serial_no, std::move(contents));
    } catch (const std::exception& e) {
        // The shipped band table is chosen by serial number, with the failure's text as the
        // reason. xmu_serial_no() asks the converter again here; a failure of that call leaves the
        // handler and reaches the caller.
        corrections_.use_shipped_band_table(xmu_serial_no(), failure_text(e));
        return false;
    }
    return corrections_.use_factory_data(*factory);
}

bool Model::load_output_correction(const std::string& filename) {
    return corrections_.load_output_correction(filename);
}
bool Model::load_if_in_corrections(const std::string& f) {
    return corrections_.load_cable(Cable::IF_IN, f);
}
bool Model::load_lo_in_corrections(const std::string& f) {
    return corrections_.load_cable(Cable::LO_IN, f);
}
bool Model::load_xmu_out_corrections(const std::string& f) {
    return corrections_.load_cable(Cable::XMU_OUT, f);
}

// ------------------------------------------------------------------ plain accessors

std::string Model::xmu_serial_no() {
    // Not kept through read_once(): serial number, model and factory data are asked afresh on
    // every call, even within an update cycle.
    return links_.on(BenchInstrument::XMU, [this] { return links_.xmu_link().serial_no(); });
}
std::string Model::xmu_model() {
    return links_.on(BenchInstrument::XMU, [this] { return links_.xmu_link().model(); });
}
std::string Model::xmu_firmware_version() {
    // The key names the value within its instrument; the matching setter uses the same key, so its
    // write pairs with this read.
    return reads_.read_once<std::string>(BenchInstrument::XMU, "firmware",
                                         [this] { return links_.xmu_link().firmware_version(); });
}
double Model::ambient_temp_C() {
    return reads_.read_once<double>(BenchInstrument::XMU, "ambient temperature",
                                    [this] { return links_.xmu_link().ambient_temperature_C(); });
}
double Model::input_temp_C() {
    return reads_.read_once<double>(BenchInstrument::XMU, "input temperature", [this] {
        return links_.xmu_link().input_module_temperature_C();
    });
}
double Model::output_temp_C() {
    return reads_.read_once<double>(BenchInstrument::XMU, "output temperature", [this] {
        return links_.xmu_link().output_module_temperature_C();
    });
}
std::string Model::xmu_gain_state() {
    return reads_.read_once<std::string>(BenchInstrument::XMU, "gain state",
                                         [this] { return links_.xmu_link().gain_state(); });
}
void Model::set_xmu_gain_state(const std::string& scpi) {
    // The getter passed last is what reads_ calls to read the value back after the write.
    write(
        BenchInstrument::XMU, "gain state", scpi, [&] { links_.xmu_link().set_gain_state(scpi); },
        &Model::xmu_gain_state);
}
std::string Model::xmu_band() {
    return reads_.read_once<std::string>(BenchInstrument::XMU, "band",
                                         [this] { return links_.xmu_link().band(); });
}
void Model::set_xmu_band(const std::string& scpi) {
    write(
        BenchInstrument::XMU, "band", scpi, [&] { links_.xmu_link().set_band(scpi); },
        &Model::xmu_band);
}
QByteArray Model::xmu_factory_cal_data() {
    return links_.on(BenchInstrument::XMU, [this] { return links_.xmu_link().factory_cal_data(); });
}
bool Model::if_on() {
    return reads_.read_once<bool>(BenchInstrument::IF, "on",
                                  [this] { return links_.if_link().on(); });
}
void Model::set_if_on(bool on) {
    write(
        BenchInstrument::IF, "on", on, [&] { links_.if_link().set_on(on); }, &Model::if_on);
}
bool Model::if_mod() {
    return reads_.read_once<bool>(BenchInstrument::IF, "modulation",
                                  [this] { return links_.if_link().modulation(); });
}
void Model::set_if_mod(bool on) {
    write(
        BenchInstrument::IF, "modulation", on, [&] { links_.if_link().set_modulation(on); },
        &Model::if_mod);
}
bool Model::if_iq_swap() {
    return reads_.read_once<bool>(BenchInstrument::IF, "iq swap",
                                  [this] { return links_.if_link().iq_swap(); });
}
void Model::set_if_iq_swap(bool on) {
    write(
        BenchInstrument::IF, "iq swap", on, [&] { links_.if_link().set_iq_swap(on); },
        &Model::if_iq_swap);
}
double Model::if_frequency_Hz() {
    return reads_.read_once<double>(BenchInstrument::IF, "frequency",
                                    [this] { return links_.if_link().frequency_Hz(); });
}
void Model::set_if_frequency_Hz(double f) {
    // Checked before write(), so a NaN frequency is neither recorded nor sent.
    require_finite(f, "the IF frequency");
    write(
        BenchInstrument::IF, "frequency", f, [&] { links_.if_link().set_frequency_Hz(f); },
        &Model::if_frequency_Hz);
}
bool Model::if_adjust_iq_modulator_current_frequency() {
    // Counted as a change to the generator but not kept by write(): there is no value to read back
    // and compare.
    reads_.begin_write(BenchInstrument::IF);
    return links_.on(BenchInstrument::IF,
                     [this] { return links_.if_link().adjust_iq_modulator_current_frequency(); });
}
bool Model::lo_on() {
    return reads_.read_once<bool>(BenchInstrument::LO, "on",
                                  [this] { return links_.lo_link().on(); });
}
void Model::set_lo_on(bool on) {
    write(
        BenchInstrument::LO, "on", on, [&] { links_.lo_link().set_on(on); }, &Model::lo_on);
}
double Model::lo_frequency_Hz() {
    return reads_.read_once<double>(BenchInstrument::LO, "frequency",
                                    [this] { return links_.lo_link().frequency_Hz(); });
}
void Model::set_lo_frequency_Hz(double f) {
    require_finite(f, "the LO frequency");
    write(
        BenchInstrument::LO, "frequency", f, [&] { links_.lo_link().set_frequency_Hz(f); },
        &Model::lo_frequency_Hz);
}
double Model::if_generator_power_dBm() {
    return reads_.read_once<double>(BenchInstrument::IF, "level",
                                    [this] { return links_.if_link().power_dBm(); });
}
double Model::lo_generator_power_dBm() {
    return reads_.read_once<double>(BenchInstrument::LO, "level",
                                    [this] { return links_.lo_link().power_dBm(); });
}
void Model::set_if_generator_power_dBm(double power_dBm) {
    // The check comes first, so a rejected level leaves the offset in force untouched.
    require_finite(power_dBm, "the IF generator level");
    // Sent without a move, until the plan that sends it says otherwise.
    corrections_.set_if_offset(IfOffset{0.0, power_dBm, 0.0});
    write(
        BenchInstrument::IF, "level", power_dBm, [&] { links_.if_link().set_power_dBm(power_dBm); },
        &Model::if_generator_power_dBm);
}
void Model::set_lo_generator_power_dBm(const Number& power_dBm) {
    require_finite(power_dBm.as_double(), "the LO generator level");
    // The Number goes to the driver as given, keeping an integer level as digits; the double is
    // what the read-back compares with.
    write(
        BenchInstrument::LO, "level", power_dBm.as_double(),
        [&] { links_.lo_link().set_power_dBm(power_dBm); }, &Model::lo_generator_power_dBm);
}

// ------------------------------------------------------------------ levels

double Model::if_power_dBm() {
    double level = if_generator_power_dBm();
    // Generator level plus the IF cable's S21 at the generator's frequency: -10 dBm through a
    // cable reading -3 dB gives -13 dBm at the converter's input.
    if (if_in_corrections()) level += if_in_corrections()->s21_dB(if_frequency_Hz());
    return level;
}

std::optional<double> Model::set_if_power_dBm(double power_dBm) {
    if (!if_in_corrections()) {
        set_if_generator_power_dBm(power_dBm);
        return std::nullopt;
    }
    // The inverse of if_power_dBm(): for -13 dBm wanted through a -3 dB cable the generator gets
    // -10 dBm. The frequency read once is returned so the caller knows which correction point was
    // used.
    const double at_Hz = if_frequency_Hz();
    set_if_generator_power_dBm(power_dBm - if_in_corrections()->s21_dB(at_Hz));
    return at_Hz;
}

double Model::if_pep_dBm() {
    try {
        double pep = reads_.read_once<double>(
            BenchInstrument::IF, "pep", [this] { return links_.if_link().pep_dBm(); }, true);
        if (if_in_corrections()) pep += if_in_corrections()->s21_dB(if_frequency_Hz());
        return pep;
    } catch (const InstrumentTimeout&) {
        // The generator may never answer this one: it is no sign of a silent generator.
        links_.forget_silence(BenchInstrument::IF);
        reads_.forget(BenchInstrument::IF);
        links_.on(BenchInstrument::IF, [this] {
            links_.if_link().errors();
            links_.if_link().clear_status();
        });
        return if_power_dBm();
    }
}

double Model::lo_power_dBm() {
    double level = lo_generator_power_dBm();
    if (lo_in_corrections()) level += lo_in_corrections()->s21_dB(lo_frequency_Hz());
    return level;
}

std::optional<double> Model::set_lo_power_dBm(const Number& power_dBm) {
    if (!lo_in_corrections()) {
        set_lo_generator_power_dBm(power_dBm);
        return std::nullopt;
    }
    const double at_Hz = lo_frequency_Hz();
    set_lo_generator_power_dBm(power_dBm.as_double() - lo_in_corrections()->s21_dB(at_Hz));
    return at_Hz;
}

// ------------------------------------------------------------------ the output

bool Model::output_on() {
    // Both generators must be on; when the IF generator is off the LO generator is not asked.
    return if_on() && lo_on();
}

void Model::set_output_on(bool on) {
    // IF first: if its write fails, the LO generator is left as it was.
    set_if_on(on);
    set_lo_on(on);
}

std::optional<std::pair<std::string, double>> Model::find_band_in_use(const std::string& scpi) {
    const Bands& table = band_table();
    // A table with no band of this SCPI value gives no value without asking the LO generator.
    if (!table.find_band_by_scpi(scpi)) return std::nullopt;
    const double lo_frequency = lo_frequency_Hz();
    const auto band = table.find_band_in_use(scpi, lo_frequency);
    if (!band) return std::nullopt;
    // The LO frequency goes back with the band so output_frequency_for() need not read it again.
    return std::make_pair(*band, lo_frequency);
}

std::optional<std::string> Model::band_in_use() {
    const auto in_use = find_band_in_use(xmu_band());
    return in_use ? std::optional<std::string>(in_use->first) : std::nullopt;
}

std::optional<double> Model::output_frequency_for(const std::string& band_scpi) {
    const auto in_use = find_band_in_use(band_scpi);
    if (!in_use) return std::nullopt;
    return band_table().calculate_output_frequency_Hz(in_use->first, in_use->second,
                                                      if_frequency_Hz());
}

double Model::output_frequency_at(const std::string& band_scpi) {
    const auto frequency_Hz = output_frequency_for(band_scpi);
    if (!frequency_Hz)
        throw MissingKeyError("no band of the band table has the XMU's band '" + band_scpi + "'");
    return *frequency_Hz;
}

double Model::output_frequency_Hz() {
    return output_frequency_at(xmu_band());
}

std::optional<double> Model::gain_at(const std::string& band_scpi,
                                     std::optional<double> frequency_Hz) {
    // Gain state and ambient temperature are read before the frequency is checked, so their link
    // failures pass on even when there is no frequency.
    const std::string gain_state = xmu_gain_state();
    const double ambient = ambient_temp_C();
    if (!frequency_Hz) return std::nullopt;
    return corrections_.gain_dB(*frequency_Hz, band_scpi, gain_state, ambient);
}

std::optional<double> Model::xmu_gain_dB() {
    // The band is read once and given to both steps, so frequency and gain come from the same
    // answer.
    const std::string band_scpi = xmu_band();
    return gain_at(band_scpi, output_frequency_for(band_scpi));
}

double Model::output_power_dBm() {
    const double if_generator_dBm = if_generator_power_dBm();
    std::optional<double> if_cable_dB;
    if (if_in_corrections()) if_cable_dB = if_in_corrections()->s21_dB(if_frequency_Hz());
    const std::string band_scpi = xmu_band();
    // Throws when no band has the converter's SCPI value, before the output cable and gain are
    // looked at.
    const double frequency_Hz = output_frequency_at(band_scpi);
    const std::optional<double> output_cable_dB =
        corrections_.cable_s21_dB(Cable::XMU_OUT, frequency_Hz);
    std::optional<double> gain_dB;
    // Without gain corrections the gain stays empty and counts as 0 dB; with them, a missing
    // record is an error instead. Example: -10 dBm from the generator, a -3 dB IF cable, 20 dB
    // gain and a -2 dB output cable give 5 dBm, with the IF offset in force for this level and
    // frequency handled by output_estimate_dBm().
    if (xmu_corrections()) {
        gain_dB = gain_at(band_scpi, frequency_Hz);
        if (!gain_dB)
            throw MissingKeyError("no XMU gain records for band '" + band_scpi +
                                  "' in gain state '" + xmu_gain_state() + "'");
    }
    return output_estimate_dBm(if_generator_dBm, if_cable_dB, gain_dB, output_cable_dB,
                               corrections_.if_offset_in_force_dB(if_generator_dBm, frequency_Hz));
}

// ------------------------------------------------------------------ the safe state's own exchanges

void Model::switch_rf_off_now(BenchInstrument generator) {
    // The link is looked up first, so without one the error comes before anything is counted; the
    // message goes through count_safe_write(), not write(), so nothing waits for a read-back.
    Generator& link = links_.generator_link(generator);
    reads_.count_safe_write(generator);
    links_.on(
        generator, [&] { link.switch_off_now(); }, true);
}

bool Model::read_rf_on(BenchInstrument generator) {
    Generator& link = links_.generator_link(generator);
    // The cycle's memory of this generator is dropped and the link asked directly, not through
    // read_once(), so the answer is never a remembered one.
    reads_.forget(generator);
    return links_.on(
        generator, [&] { return link.on(); }, true);
}

bool Model::switch_rf_off_over_second_link(BenchInstrument generator) {
    // Checked before counting, so a generator with no address sends and counts nothing.
    if (!links_.address(generator)) throw InstrumentError("no address to reach it at");
    reads_.count_safe_write(generator);
    return links_.switch_rf_off_over_second_link(generator);
}
