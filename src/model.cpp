#include "model.h"

#include <algorithm>
#include <array>

#include <cmath>
#include <cstdio>
#include <string_view>

#include "errors.h"
#include "factory_cal_file/factory_cal_file.h"
#include "gain_states.h"
#include "number_text.h"
#include "output_planner.h"
#include "xmu.h"

namespace {

// Runs `step` of connecting (operation `operation`). A failing step is caught: `failure`
// tells what failed, a trace line when `trace`, `disconnect` runs, the result is false.
template <class Step, class Disconnect>
bool connect_step(const char* operation, std::optional<Model::ConnectFailure>& failure, bool trace,
                  Step step, Disconnect disconnect) {
    failure.reset();
    try {
        return step();
    } catch (const std::exception& e) {
        if (trace) {
            std::printf("error in Model.%s: '%s'\n", operation, e.what());
            std::fflush(stdout);
        }
        failure = Model::ConnectFailure{failure_category(e), e.what()};
        disconnect();
        return false;
    }
}

// How long a preset is given to finish.
constexpr int kPresetWait_ms = 5000;

// Opens a new link in `slot` (releasing any earlier one) for the bench's place `role` with the
// answer time-out `timeout_ms`, logs it and asks its identity once (kept in `identity`), as one
// step of connecting.
template <class Link>
void open_link(std::unique_ptr<Link>& slot, LinkRole role, const std::string& address, int port,
               const char* log_name, std::optional<std::string>& identity, int timeout_ms) {
    slot = std::make_unique<Link>();
    slot->set_role(role);
    slot->set_timeout_ms(timeout_ms);
    slot->open_tcp(address, port);
    slot->open_log(log_name);
    slot->print_info();
    identity = slot->id_string();
}

// `opened`: the link was opened ahead (Model::open_links_at_once()), with this outcome.
template <class Link, class Disconnect, class Run>
bool connect_link(std::unique_ptr<Link>& slot, LinkRole role, const std::string& address, int port,
                  const char* log_name, const char* operation, std::optional<std::string>& identity,
                  std::optional<Model::ConnectFailure>& failure, bool trace, int timeout_ms,
                  Disconnect disconnect, Run run_on_link_thread,
                  const std::optional<std::exception_ptr>& opened) {
    return connect_step(
        operation, failure, trace,
        [&] {
            if (opened && *opened) std::rethrow_exception(*opened);
            bool connected = false;
            run_on_link_thread([&] {
                if (!opened) open_link(slot, role, address, port, log_name, identity, timeout_ms);
                connected = slot->connected();
            });
            return connected;
        },
        disconnect);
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

Model::Model(int if_port, int lo_port, int xmu_port, int sensor_port)
    : if_port_(if_port),
      lo_port_(lo_port),
      xmu_port_(xmu_port),
      default_if_port_(if_port),
      default_lo_port_(lo_port),
      default_xmu_port_(xmu_port),
      sensor_port_(sensor_port),
      bands_(std::make_unique<Bands>()) {
    learn_every_read();
}

namespace {

// Thrown by a read while the model only learns how each value is read (no exchange is made).
struct OnlyLearning {};

}  // namespace

void Model::learn_every_read() {
    // Until a cycle has shown what the front end reads, the read ahead asks every value a
    // cycle can read ahead: the window's first update after connecting reads them all.
    learning_ = true;
    const std::function<void()> reads[] = {[this] { xmu_firmware_version(); },
                                           [this] { ambient_temp_C(); },
                                           [this] { input_temp_C(); },
                                           [this] { output_temp_C(); },
                                           [this] { xmu_gain_state(); },
                                           [this] { xmu_band(); },
                                           [this] { if_on(); },
                                           [this] { if_mod(); },
                                           [this] { if_iq_swap(); },
                                           [this] { if_frequency_Hz(); },
                                           [this] { if_generator_power_dBm(); },
                                           [this] { lo_on(); },
                                           [this] { lo_frequency_Hz(); },
                                           [this] { lo_generator_power_dBm(); }};
    for (const auto& read : reads) {
        try {
            read();
        } catch (const OnlyLearning&) {
        }
    }
    learning_ = false;
    learned_ = std::move(asked_);
    asked_.clear();
}

Model::~Model() {
    // Each link ends on the thread it was made on.
    release_links();
}

void Model::release_links() {
    exchange_on(Instrument::IF, [this] { if_instr_.reset(); });
    exchange_on(Instrument::LO, [this] { lo_instr_.reset(); });
    exchange_on(Instrument::XMU, [this] { xmu_instr_.reset(); });
    exchange_on(Instrument::SENSOR, [this] { sensor_instr_.reset(); });
}

void Model::open_links_at_once(const std::string& if_address, const std::string& lo_address,
                               const std::string& xmu_address) {
    if (!threads_) return;
    for (auto& ahead : ahead_) ahead = Ahead{};
    ahead_[0].address = if_address;
    ahead_[1].address = lo_address;
    ahead_[2].address = xmu_address;
    for (auto& ahead : ahead_) ahead.pending = true;
    label_thread(Instrument::IF, if_address, if_port_);
    label_thread(Instrument::LO, lo_address, lo_port_);
    label_thread(Instrument::XMU, xmu_address, xmu_port_);
    // Each touches its own instrument's link and answers only. What is asked after the
    // identity is asked only of an instrument whose identity lets its connection go on, as the
    // checks that follow would.
    const std::vector<std::function<void()>> jobs{
        [&] {
            Ahead& ahead = ahead_[0];
            try {
                open_link(if_instr_, LinkRole::IfGenerator, if_address, if_port_, "if.log",
                          if_identity_, link_timeout_ms_);
            } catch (...) {
                ahead.failure = std::current_exception();
                return;
            }
            const std::string identity = if_identity_.value_or(std::string());
            if (!names_koravel(identity) || identifies_as_xmu(identity)) return;
            try {
                ahead.options = if_instr_->options_string();
            } catch (...) {
                ahead.options_failure = std::current_exception();
            }
        },
        [&] {
            try {
                open_link(lo_instr_, LinkRole::LoGenerator, lo_address, lo_port_, "lo.log",
                          lo_identity_, link_timeout_ms_);
            } catch (...) {
                ahead_[1].failure = std::current_exception();
            }
        },
        [&] {
            Ahead& ahead = ahead_[2];
            try {
                open_link(xmu_instr_, LinkRole::Converter, xmu_address, xmu_port_, "xmu.log",
                          xmu_identity_, link_timeout_ms_);
            } catch (...) {
                ahead.failure = std::current_exception();
                return;
            }
            const std::string identity = xmu_identity_.value_or(std::string());
            if (!names_koravel(identity) || !identifies_as_xmu(identity)) return;
            try {
                ahead.serial_no = xmu_instr_->serial_no();
                ahead.factory_data = xmu_instr_->factory_cal_data();
            } catch (...) {
                ahead.factory_failure = std::current_exception();
            }
        }};
    threads_->run_together(jobs);
}

std::optional<std::exception_ptr> Model::take_opened(Instrument instrument,
                                                     const std::string& address) {
    Ahead& ahead = ahead_[static_cast<std::size_t>(instrument)];
    if (!ahead.pending || ahead.address != address) return std::nullopt;
    ahead.pending = false;
    return ahead.failure;
}

void Model::use_exchange_threads(ExchangeWaiter waiter) {
    if (threads_) return;
    release_links();
    threads_ = std::make_unique<ExchangeThreads>(
        std::vector<std::string>{"IF generator", "LO generator", "XMU", "Sensor"});
    threads_->set_waiter(std::move(waiter));
}

void Model::label_thread(Instrument instrument, const std::string& address, int port) {
    if (!threads_) return;
    threads_->set_label(
        static_cast<std::size_t>(instrument),
        std::string(bench_instrument_name(static_cast<BenchInstrument>(instrument))) + " " +
            address + (port == 5025 ? std::string() : ":" + std::to_string(port)));
}

// ------------------------------------------------------------------ update cycles

Model::UpdateCycle::UpdateCycle(Model& model) : model_(model) {
    ++model_.open_cycles_;
}

Model::UpdateCycle::~UpdateCycle() {
    if (--model_.open_cycles_ > 0) return;
    model_.remembered_.clear();
    model_.failed_.clear();
    if (!model_.asked_.empty()) model_.learned_ = std::move(model_.asked_);
    model_.asked_.clear();
}

namespace {

// An instrument that is gone, answers nothing at all, or whose wait the operator broke off is
// not asked again in this cycle. One query that got no answer or an answer that does not parse
// says nothing of the next: that one is asked.
bool ends_cycle(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const InstrumentConnectionLost&) {
    } catch (const InstrumentSilent&) {
    } catch (const ActionInterrupted&) {
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace

void Model::read_bench_at_once() {
    read_at_once(learned_);
}

void Model::read_at_once(const std::vector<Key>& keys) {
    if (!threads_ || open_cycles_ == 0) return;
    // Per instrument, in the order they were asked before; what this cycle knows is skipped.
    std::array<std::vector<std::pair<std::string, std::function<Remembered()>>>, 3> asks;
    const bool linked[] = {if_instr_ != nullptr, lo_instr_ != nullptr, xmu_instr_ != nullptr};
    for (const auto& key : keys) {
        if (!linked[static_cast<std::size_t>(key.first)]) continue;  // nothing to ask
        if (remembered_.count(key) || failed_.count(key.first)) continue;
        const auto reader = readers_.find(key);
        if (reader == readers_.end()) continue;
        auto& ask = asks[static_cast<std::size_t>(key.first)];
        if (std::none_of(ask.begin(), ask.end(),
                         [&](const auto& a) { return a.first == key.second; }))
            ask.emplace_back(key.second, reader->second);
    }
    struct Answers {
        std::vector<std::pair<std::string, Remembered>> values;
        std::exception_ptr failure;
    };
    std::array<Answers, 3> answers;
    std::vector<std::function<void()>> jobs(3);
    for (std::size_t i = 0; i < 3; ++i) {
        if (asks[i].empty()) continue;
        // Each runs on its instrument's thread and touches that link only; a failure ends
        // that instrument's asks (the cycle does not ask it again).
        jobs[i] = [&asks, &answers, i] {
            for (const auto& [key, read] : asks[i]) {
                try {
                    answers[i].values.emplace_back(key, read());
                } catch (...) {
                    // Any other failure is left to the read that needs it, which asks again
                    // and fails as it would.
                    if (!ends_cycle(std::current_exception())) continue;
                    answers[i].failure = std::current_exception();
                    return;
                }
            }
        };
    }
    threads_->run_together(jobs);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto instrument = static_cast<Instrument>(i);
        for (auto& [key, value] : answers[i].values)
            remembered_.emplace(std::make_pair(instrument, key), std::move(value));
        if (!answers[i].failure) continue;
        try {
            // Named as any failure of an exchange with this instrument.
            on(instrument, [&] { std::rethrow_exception(answers[i].failure); });
        } catch (...) {
            remember_if_ends_cycle(instrument, std::current_exception());
        }
    }
}

void Model::remember_if_ends_cycle(Instrument instrument, std::exception_ptr failure) {
    if (ends_cycle(failure)) failed_.emplace(instrument, failure);
}

template <class T, class Read>
T Model::read_once(Instrument instrument, const char* key, Read read, bool may_time_out) {
    if (open_cycles_ == 0 && !learning_) return on(instrument, read);
    auto slot = std::make_pair(instrument, std::string(key));
    if (!may_time_out) {
        readers_.try_emplace(slot, [read]() -> Remembered { return read(); });
        if (std::find(asked_.begin(), asked_.end(), slot) == asked_.end()) asked_.push_back(slot);
    }
    if (learning_) throw OnlyLearning{};
    if (const auto found = remembered_.find(slot); found != remembered_.end())
        return std::get<T>(found->second);
    // An instrument that failed in this cycle (silent, gone, broken off) is not asked again
    // in it: each panel that shows it would wait its own time-out.
    if (const auto failed = failed_.find(instrument); failed != failed_.end())
        std::rethrow_exception(failed->second);
    try {
        T value = on(instrument, read);
        remembered_.emplace(std::move(slot), value);
        return value;
    } catch (...) {
        remember_if_ends_cycle(instrument, std::current_exception());
        throw;
    }
}

void Model::forget(Instrument instrument) {
    failed_.erase(instrument);
    for (auto it = remembered_.begin(); it != remembered_.end();)
        it = it->first.first == instrument ? remembered_.erase(it) : std::next(it);
}

void Model::forget_sent(Instrument instrument) {
    for (auto it = sent_.begin(); it != sent_.end();)
        it = it->first.first == instrument ? sent_.erase(it) : std::next(it);
}

const char* bench_instrument_name(BenchInstrument instrument) {
    switch (instrument) {
        case BenchInstrument::IF:
            return "IF generator";
        case BenchInstrument::LO:
            return "LO generator";
        case BenchInstrument::XMU:
            return "XMU";
        case BenchInstrument::Sensor:
            return "sensor";
    }
    return "";
}

namespace {

const char* instrument_name(int instrument) {
    return bench_instrument_name(static_cast<BenchInstrument>(instrument));
}

}  // namespace

template <class Exchange>
auto Model::exchange_on(Instrument instrument, const Exchange& exchange, bool unbroken) const
    -> decltype(exchange()) {
    using Result = decltype(exchange());
    if (!threads_) return exchange();
    const auto index = static_cast<std::size_t>(instrument);
    if constexpr (std::is_void_v<Result>) {
        threads_->run(
            index, [&] { exchange(); }, unbroken);
    } else {
        std::optional<Result> result;
        threads_->run(
            index, [&] { result.emplace(exchange()); }, unbroken);
        return std::move(*result);
    }
}

template <class Exchange>
auto Model::on_unbroken(Instrument instrument, Exchange exchange) -> decltype(exchange()) {
    return on(instrument, exchange, true);
}

std::exception_ptr Model::silence(Instrument instrument) const {
    const auto found = silent_.find(instrument);
    if (found == silent_.end()) return nullptr;
    // Long enough for what follows a failure (the safe state, the panels' refresh), short
    // enough that an instrument back again is not kept out of later exchanges.
    const auto kept = std::chrono::milliseconds(2 * link_timeout_ms_);
    if (std::chrono::steady_clock::now() - found->second.since > kept) return nullptr;
    return found->second.failure;
}

std::optional<std::string> Model::silent_failure(BenchInstrument instrument) const {
    const std::exception_ptr failure = silence(static_cast<Instrument>(instrument));
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return failure_text(e);
    }
}

void Model::refuse_if_silent(Instrument instrument) const {
    if (const std::exception_ptr failure = silence(instrument)) std::rethrow_exception(failure);
}

template <class Exchange>
auto Model::on(Instrument instrument, Exchange exchange, bool unbroken) -> decltype(exchange()) {
    // The safe state's own messages still go out to an instrument that did not answer; the
    // rest of an action does not wait on it again.
    if (!unbroken) refuse_if_silent(instrument);
    try {
        return exchange_on(instrument, exchange, unbroken);
    } catch (SitedFailure& failure) {
        FailureSite& site = failure.site();
        if (site.instrument.empty())
            site.instrument = instrument_name(static_cast<int>(instrument));
        // The address as the operator gave it, whatever the link calls its peer.
        {
            const auto& [address, port] =
                instrument == Instrument::IF    ? std::pair(if_ip_address_, if_port_)
                : instrument == Instrument::LO  ? std::pair(lo_ip_address_, lo_port_)
                : instrument == Instrument::XMU ? std::pair(xmu_ip_address_, xmu_port_)
                                                : std::pair(sensor_ip_address_, sensor_port_);
            if (address) site.address = *address + ":" + std::to_string(port);
        }
        try {
            throw;
        } catch (const InstrumentTimeout&) {
            silent_[instrument] = Silence{std::current_exception(), std::chrono::steady_clock::now()};
            throw;
        }
    }
}

void Model::begin_write(Instrument instrument) {
    if (interruption_check_) interruption_check_();
    forget(instrument);
    ++writes_sent_;
}

template <class T, class Write>
void Model::write(Instrument instrument, const char* key, T sent, Write send, T (Model::*read)()) {
    begin_write(instrument);
    sent_[std::make_pair(instrument, std::string(key))] =
        Sent{Remembered(std::move(sent)), [this, read] { (this->*read)(); }};
    on(instrument, send);
}

template <class Link>
void Model::preset(Instrument instrument, Link link) {
    // A preset changes the instrument: an action that fails after it leaves the bench safe.
    begin_write(instrument);
    forget_sent(instrument);
    on(instrument, [&] {
        link().preset();
        link().pause(std::min(kPresetWait_ms, link_timeout_ms_));
    });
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
    forget_sent(Instrument::IF);
    if_ip_address_ = ip_address;
    label_thread(Instrument::IF, ip_address, if_port_);
    return connect_link(
        if_instr_, LinkRole::IfGenerator, ip_address, if_port_, "if.log", "connect_if",
        if_identity_, last_connect_failure_, connect_trace_, link_timeout_ms_,
        [this] { disconnect_if(); },
        [this](const std::function<void()>& step) { exchange_on(Instrument::IF, step); },
        take_opened(Instrument::IF, ip_address));
}

bool Model::connect_lo(const std::string& ip_address) {
    forget(Instrument::LO);
    forget_sent(Instrument::LO);
    lo_ip_address_ = ip_address;
    label_thread(Instrument::LO, ip_address, lo_port_);
    return connect_link(
        lo_instr_, LinkRole::LoGenerator, ip_address, lo_port_, "lo.log", "connect_lo",
        lo_identity_, last_connect_failure_, connect_trace_, link_timeout_ms_,
        [this] { disconnect_lo(); },
        [this](const std::function<void()>& step) { exchange_on(Instrument::LO, step); },
        take_opened(Instrument::LO, ip_address));
}

bool Model::connect_xmu(const std::string& ip_address) {
    return open_xmu(ip_address) && complete_xmu_connect();
}

bool Model::open_xmu(const std::string& ip_address) {
    forget(Instrument::XMU);
    forget_sent(Instrument::XMU);
    clear_xmu_factory_data();
    xmu_ip_address_ = ip_address;
    label_thread(Instrument::XMU, ip_address, xmu_port_);
    return connect_link(
        xmu_instr_, LinkRole::Converter, ip_address, xmu_port_, "xmu.log", "connect_xmu",
        xmu_identity_, last_connect_failure_, connect_trace_, link_timeout_ms_,
        [this] { disconnect_xmu(); },
        [this](const std::function<void()>& step) { exchange_on(Instrument::XMU, step); },
        take_opened(Instrument::XMU, ip_address));
}

bool Model::complete_xmu_connect() {
    return connect_step(
        "connect_xmu", last_connect_failure_, connect_trace_,
        [this] {
            load_xmu_factory_data();
            return is_xmu_connected();
        },
        [this] { disconnect_xmu(); });
}

void Model::disconnect_if() {
    ahead_[0] = Ahead{};
    forget(Instrument::IF);
    if_offset_.reset();
    silent_.erase(Instrument::IF);
    forget_sent(Instrument::IF);
    exchange_on(Instrument::IF, [this] {
        if (if_instr_) if_instr_->close();
        if_instr_.reset();
    });
    if_identity_.reset();
}

void Model::disconnect_lo() {
    ahead_[1] = Ahead{};
    forget(Instrument::LO);
    silent_.erase(Instrument::LO);
    forget_sent(Instrument::LO);
    exchange_on(Instrument::LO, [this] {
        if (lo_instr_) lo_instr_->close();
        lo_instr_.reset();
    });
    lo_identity_.reset();
}

void Model::disconnect_xmu() {
    ahead_[2] = Ahead{};
    forget(Instrument::XMU);
    silent_.erase(Instrument::XMU);
    forget_sent(Instrument::XMU);
    exchange_on(Instrument::XMU, [this] {
        if (xmu_instr_) xmu_instr_->close();
        xmu_instr_.reset();
    });
    xmu_identity_.reset();
    clear_xmu_factory_data();
}

void Model::disconnect_all() {
    disconnect_if();
    disconnect_lo();
    disconnect_xmu();
}

bool Model::connect_sensor(const std::string& ip_address) {
    forget(Instrument::SENSOR);
    sensor_ip_address_ = ip_address;
    label_thread(Instrument::SENSOR, ip_address, sensor_port_);
    return connect_link(
        sensor_instr_, LinkRole::Sensor, ip_address, sensor_port_, "sensor.log", "connect_sensor",
        sensor_identity_, last_connect_failure_, connect_trace_, link_timeout_ms_,
        [this] { disconnect_sensor(); },
        [this](const std::function<void()>& step) {
            exchange_on(Instrument::SENSOR, [&] {
                step();
                // Readings in dBm, one measurement for each READ?.
                if (sensor_instr_ && sensor_instr_->connected()) sensor_instr_->prepare();
            });
        },
        std::nullopt);
}

void Model::disconnect_sensor() {
    forget(Instrument::SENSOR);
    exchange_on(Instrument::SENSOR, [this] {
        if (sensor_instr_) sensor_instr_->close();
        sensor_instr_.reset();
    });
    sensor_identity_.reset();
}

bool Model::is_sensor_connected() const {
    return sensor_instr_ &&
           exchange_on(Instrument::SENSOR, [this] { return sensor_instr_->connected(); });
}

double Model::sensor_reading_dBm(double frequency_Hz) {
    require_finite(frequency_Hz, "the sensor's frequency");
    return on(Instrument::SENSOR, [&] {
        PowerSensor& sensor = sensor_link();
        sensor.set_frequency_Hz(frequency_Hz);
        return sensor.read_dBm();
    });
}

PowerSensor& Model::sensor_link() const {
    if (!sensor_instr_) throw InstrumentError("no power sensor is connected");
    return *sensor_instr_;
}

bool Model::is_if_connected() const {
    return if_instr_ && exchange_on(Instrument::IF, [this] { return if_instr_->connected(); });
}
bool Model::is_lo_connected() const {
    return lo_instr_ && exchange_on(Instrument::LO, [this] { return lo_instr_->connected(); });
}
bool Model::is_xmu_connected() const {
    return xmu_instr_ && exchange_on(Instrument::XMU, [this] { return xmu_instr_->connected(); });
}
bool Model::is_connected() const {
    return is_if_connected() && is_lo_connected() && is_xmu_connected();
}

// The maker checks read the identity the link gave when it was opened.
bool Model::is_if_koravel() {
    if_link();
    if (if_identity_) return names_koravel(*if_identity_);
    return on(Instrument::IF, [this] { return if_link().is_koravel(); });
}
bool Model::is_lo_koravel() {
    lo_link();
    if (lo_identity_) return names_koravel(*lo_identity_);
    return on(Instrument::LO, [this] { return lo_link().is_koravel(); });
}
bool Model::is_xmu_koravel() {
    xmu_link();
    if (xmu_identity_) return names_koravel(*xmu_identity_);
    return on(Instrument::XMU, [this] { return xmu_link().is_koravel(); });
}
bool Model::is_if_q705_option() {
    Ahead& ahead = ahead_[0];
    if (const auto failure = std::exchange(ahead.options_failure, nullptr))
        on(Instrument::IF, [&] { std::rethrow_exception(failure); });
    if (ahead.options) return contains_q705(*std::exchange(ahead.options, std::nullopt));
    return contains_q705(on(Instrument::IF, [this] { return if_link().options_string(); }));
}

void Model::preset_if() {
    preset(Instrument::IF, [this]() -> GenericInstrument& { return if_link(); });
}

void Model::preset_lo() {
    preset(Instrument::LO, [this]() -> GenericInstrument& { return lo_link(); });
}

void Model::preset_xmu() {
    preset(Instrument::XMU, [this]() -> GenericInstrument& { return xmu_link(); });
}

// ------------------------------------------------------------------ factory data and corrections

void Model::clear_xmu_factory_data() {
    bands_.reset();
    xmu_corrections_.reset();
    xmu_factory_data_problem_.reset();
}

void Model::set_fallback_band_table() {
    const auto serial_no = parse_integer(xmu_serial_no());
    if (!serial_no) throw ParseError("the XMU's serial number is not a whole number");
    bands_ = shipped_bands(*serial_no);
}

bool Model::load_xmu_factory_data() {
    clear_xmu_factory_data();
    std::unique_ptr<FactoryCalFile> factory;
    Ahead& ahead = ahead_[2];
    try {
        // As read ahead while the generators were checked, when they were.
        if (const auto failure = std::exchange(ahead.factory_failure, nullptr))
            on(Instrument::XMU, [&] { std::rethrow_exception(failure); });
        const std::string serial_no =
            ahead.serial_no ? *std::exchange(ahead.serial_no, std::nullopt) : xmu_serial_no();
        QByteArray contents = ahead.factory_data ? *std::exchange(ahead.factory_data, std::nullopt)
                                                 : xmu_factory_cal_data();
        factory = std::make_unique<FactoryCalFile>(serial_no, std::move(contents));
    } catch (const std::exception& e) {
        set_fallback_band_table();
        xmu_factory_data_problem_ = failure_text(e);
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

bool Model::load_output_correction(const std::string& filename) {
    try {
        output_correction_ = std::make_unique<OutputCorrection>(OutputCorrection::load(filename));
        last_correction_error_.reset();
        return true;
    } catch (const OutputCorrectionError& e) {
        last_correction_error_ = e.what();
        return false;
    }
}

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
    return on(Instrument::XMU, [this] { return xmu_link().serial_no(); });
}
std::string Model::xmu_model() {
    return on(Instrument::XMU, [this] { return xmu_link().model(); });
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
    write(
        Instrument::XMU, "gain state", scpi, [&] { xmu_link().set_gain_state(scpi); },
        &Model::xmu_gain_state);
}
std::string Model::xmu_band() {
    return read_once<std::string>(Instrument::XMU, "band", [this] { return xmu_link().band(); });
}
void Model::set_xmu_band(const std::string& scpi) {
    write(
        Instrument::XMU, "band", scpi, [&] { xmu_link().set_band(scpi); }, &Model::xmu_band);
}
QByteArray Model::xmu_factory_cal_data() {
    return on(Instrument::XMU, [this] { return xmu_link().factory_cal_data(); });
}
bool Model::if_on() {
    return read_once<bool>(Instrument::IF, "on", [this] { return if_link().on(); });
}
void Model::set_if_on(bool on) {
    write(
        Instrument::IF, "on", on, [&] { if_link().set_on(on); }, &Model::if_on);
}
bool Model::if_mod() {
    return read_once<bool>(Instrument::IF, "modulation", [this] { return if_link().modulation(); });
}
void Model::set_if_mod(bool on) {
    write(
        Instrument::IF, "modulation", on, [&] { if_link().set_modulation(on); }, &Model::if_mod);
}
bool Model::if_iq_swap() {
    return read_once<bool>(Instrument::IF, "iq swap", [this] { return if_link().iq_swap(); });
}
void Model::set_if_iq_swap(bool on) {
    write(
        Instrument::IF, "iq swap", on, [&] { if_link().set_iq_swap(on); }, &Model::if_iq_swap);
}
double Model::if_frequency_Hz() {
    return read_once<double>(Instrument::IF, "frequency",
                             [this] { return if_link().frequency_Hz(); });
}
void Model::set_if_frequency_Hz(double f) {
    require_finite(f, "the IF frequency");
    write(
        Instrument::IF, "frequency", f, [&] { if_link().set_frequency_Hz(f); },
        &Model::if_frequency_Hz);
}
bool Model::if_adjust_iq_modulator_current_frequency() {
    begin_write(Instrument::IF);
    return on(Instrument::IF, [this] { return if_link().adjust_iq_modulator_current_frequency(); });
}
bool Model::lo_on() {
    return read_once<bool>(Instrument::LO, "on", [this] { return lo_link().on(); });
}
void Model::set_lo_on(bool on) {
    write(
        Instrument::LO, "on", on, [&] { lo_link().set_on(on); }, &Model::lo_on);
}
double Model::lo_frequency_Hz() {
    return read_once<double>(Instrument::LO, "frequency",
                             [this] { return lo_link().frequency_Hz(); });
}
void Model::set_lo_frequency_Hz(double f) {
    require_finite(f, "the LO frequency");
    write(
        Instrument::LO, "frequency", f, [&] { lo_link().set_frequency_Hz(f); },
        &Model::lo_frequency_Hz);
}
double Model::if_generator_power_dBm() {
    return read_once<double>(Instrument::IF, "level", [this] { return if_link().power_dBm(); });
}
double Model::lo_generator_power_dBm() {
    return read_once<double>(Instrument::LO, "level", [this] { return lo_link().power_dBm(); });
}
void Model::set_if_generator_power_dBm(double power_dBm) {
    require_finite(power_dBm, "the IF generator level");
    // Sent without a move, until the plan that sends it says otherwise.
    if_offset_ = IfOffset{0.0, power_dBm, 0.0};
    write(
        Instrument::IF, "level", power_dBm, [&] { if_link().set_power_dBm(power_dBm); },
        &Model::if_generator_power_dBm);
}
void Model::set_lo_generator_power_dBm(const Number& power_dBm) {
    require_finite(power_dBm.as_double(), "the LO generator level");
    write(
        Instrument::LO, "level", power_dBm.as_double(), [&] { lo_link().set_power_dBm(power_dBm); },
        &Model::lo_generator_power_dBm);
}

// ------------------------------------------------------------------ levels

double Model::if_power_dBm() {
    double level = if_generator_power_dBm();
    if (if_in_corrections_) level += if_in_corrections_->s21_dB(if_frequency_Hz());
    return level;
}

std::optional<double> Model::set_if_power_dBm(double power_dBm) {
    if (!if_in_corrections_) {
        set_if_generator_power_dBm(power_dBm);
        return std::nullopt;
    }
    const double at_Hz = if_frequency_Hz();
    set_if_generator_power_dBm(power_dBm - if_in_corrections_->s21_dB(at_Hz));
    return at_Hz;
}

double Model::if_pep_dBm() {
    try {
        double pep = read_once<double>(
            Instrument::IF, "pep", [this] { return if_link().pep_dBm(); }, true);
        if (if_in_corrections_) pep += if_in_corrections_->s21_dB(if_frequency_Hz());
        return pep;
    } catch (const InstrumentTimeout&) {
        // The generator may never answer this one: it is no sign of a silent generator.
        silent_.erase(Instrument::IF);
        forget(Instrument::IF);
        on(Instrument::IF, [this] {
            if_link().errors();
            if_link().clear_status();
        });
        return if_power_dBm();
    }
}

double Model::lo_power_dBm() {
    double level = lo_generator_power_dBm();
    if (lo_in_corrections_) level += lo_in_corrections_->s21_dB(lo_frequency_Hz());
    return level;
}

std::optional<double> Model::set_lo_power_dBm(const Number& power_dBm) {
    if (!lo_in_corrections_) {
        set_lo_generator_power_dBm(power_dBm);
        return std::nullopt;
    }
    const double at_Hz = lo_frequency_Hz();
    set_lo_generator_power_dBm(power_dBm.as_double() - lo_in_corrections_->s21_dB(at_Hz));
    return at_Hz;
}

// ------------------------------------------------------------------ the output

bool Model::output_on() {
    return if_on() && lo_on();
}

void Model::set_output_on(bool on) {
    set_if_on(on);
    set_lo_on(on);
}

std::optional<std::pair<std::string, double>> Model::find_band_in_use(const std::string& scpi) {
    const Bands& table = band_table();
    if (!table.find_band_by_scpi(scpi)) return std::nullopt;
    const double lo_frequency = lo_frequency_Hz();
    const auto band = table.find_band_in_use(scpi, lo_frequency);
    if (!band) return std::nullopt;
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
    const std::string gain_state = xmu_gain_state();
    const double ambient = ambient_temp_C();
    if (!xmu_corrections_ || !frequency_Hz) return std::nullopt;
    // Only a record that the factory data lack makes the gain unknown.
    if (xmu_corrections_->gain_measurements_for(band_scpi, gain_state).empty()) return std::nullopt;
    return xmu_corrections_->s21_dB(*frequency_Hz, band_scpi, gain_state, ambient);
}

std::optional<double> Model::xmu_gain_dB() {
    const std::string band_scpi = xmu_band();
    return gain_at(band_scpi, output_frequency_for(band_scpi));
}

double Model::output_power_dBm() {
    const double if_generator_dBm = if_generator_power_dBm();
    std::optional<double> if_cable_dB;
    if (if_in_corrections_) if_cable_dB = if_in_corrections_->s21_dB(if_frequency_Hz());
    const std::string band_scpi = xmu_band();
    const double frequency_Hz = output_frequency_at(band_scpi);
    std::optional<double> output_cable_dB;
    if (xmu_out_corrections_) output_cable_dB = xmu_out_corrections_->s21_dB(frequency_Hz);
    std::optional<double> gain_dB;
    if (xmu_corrections_) {
        gain_dB = gain_at(band_scpi, frequency_Hz);
        if (!gain_dB)
            throw MissingKeyError("no XMU gain records for band '" + band_scpi +
                                  "' in gain state '" + xmu_gain_state() + "'");
    }
    // The move an output correction or a levelling gave the IF level, while the bench still
    // holds the output it was sent with.
    // Where this model sent no output (a bench set by an earlier run of xmu-ctl), the output
    // correction in force is taken to have moved it, as it moves every output planned with it.
    double if_offset_dB = 0.0;
    if (if_offset_) {
        if (std::abs(if_offset_->if_generator_power_dBm - if_generator_dBm) <= 0.005 &&
            std::abs(if_offset_->frequency_Hz - frequency_Hz) <= 1.0)
            if_offset_dB = if_offset_->if_offset_dB;
    } else if (output_correction_ && !output_correction_->frequencies_Hz().empty()) {
        if_offset_dB = output_correction_->correction_dB(frequency_Hz);
    }
    return output_estimate_dBm(if_generator_dBm, if_cable_dB, gain_dB, output_cable_dB,
                               if_offset_dB);
}

// ------------------------------------------------------------------ read-back

namespace {

// Instruments set a value to their own resolution: a read-back this close is the value sent.
bool same_value(const std::string& key, double sent, double read) {
    const double tolerance = key == "frequency" ? std::max(1e-3, std::abs(sent) * 1e-12) : 0.005;
    return std::abs(sent - read) <= tolerance;
}

std::string value_text(const std::string& key, double value) {
    if (key == "frequency") return number_text(value / 1e9) + " GHz";
    return number_text(value) + " dBm";
}

std::string value_text(const std::string& key, bool value) {
    const std::string what = key == "on" ? "RF" : key == "modulation" ? "IQ modulation" : "IQ swap";
    return what + (value ? " on" : " off");
}

}  // namespace

std::vector<std::string> Model::confirm_writes(bool with_update_reads) {
    UpdateCycle cycle(*this);
    // Copied: a read that fails on a closed link drops the instrument's slots.
    const auto sent = sent_;
    // The instruments read back at the same time, each in its own order.
    // What the update that follows reads comes along: the busiest instrument sets the pace.
    std::vector<Key> keys;
    for (const auto& [slot, value] : sent) keys.push_back(slot);
    if (with_update_reads) keys.insert(keys.end(), learned_.begin(), learned_.end());
    read_at_once(keys);
    for (const auto& [slot, value] : sent) value.read_again();
    return read_back_mismatches();
}

void Model::switch_rf_off_now(BenchInstrument generator) {
    const auto instrument = static_cast<Instrument>(generator);
    Generator& link = generator == BenchInstrument::IF ? if_link() : lo_link();
    forget(instrument);
    forget_sent(instrument);
    ++writes_sent_;
    on_unbroken(instrument, [&] { link.switch_off_now(); });
}

bool Model::read_rf_on(BenchInstrument generator) {
    const auto instrument = static_cast<Instrument>(generator);
    Generator& link = generator == BenchInstrument::IF ? if_link() : lo_link();
    forget(instrument);
    return on_unbroken(instrument, [&] { return link.on(); });
}

bool Model::switch_rf_off_over_second_link(BenchInstrument generator) {
    const auto instrument = static_cast<Instrument>(generator);
    const bool if_generator = generator == BenchInstrument::IF;
    const std::optional<std::string>& address = if_generator ? if_ip_address_ : lo_ip_address_;
    const int port = if_generator ? if_port_ : lo_port_;
    if (!address) throw InstrumentError("no address to reach it at");
    ++writes_sent_;
    return on_unbroken(instrument, [&] {
        Generator second;
        second.set_role(if_generator ? LinkRole::IfGenerator : LinkRole::LoGenerator);
        second.set_timeout_ms(link_timeout_ms_);
        second.open_tcp(*address, port);
        if (!second.over_network())
            throw InstrumentError("an instrument in memory takes no second connection");
        second.switch_off_now();
        const bool on = second.on();
        second.close();
        return !on;
    });
}

bool Model::is_connected(BenchInstrument instrument) const {
    return instrument == BenchInstrument::IF   ? is_if_connected()
           : instrument == BenchInstrument::LO ? is_lo_connected()
                                               : is_xmu_connected();
}

std::vector<std::string> Model::read_back_mismatches() {
    std::vector<std::string> mismatches;
    for (const auto& [slot, written] : sent_) {
        const Remembered& sent = written.value;
        const auto read = remembered_.find(slot);
        if (read == remembered_.end() || read->second.index() != sent.index()) continue;
        const std::string& key = slot.second;
        const std::string who = instrument_name(static_cast<int>(slot.first));
        std::string sent_text, read_text;
        if (const auto* value = std::get_if<double>(&sent)) {
            const double got = std::get<double>(read->second);
            if (same_value(key, *value, got)) continue;
            sent_text = value_text(key, *value);
            read_text = value_text(key, got);
        } else if (const auto* on = std::get_if<bool>(&sent)) {
            if (*on == std::get<bool>(read->second)) continue;
            sent_text = value_text(key, *on);
            read_text = value_text(key, !*on);
        } else {
            const auto& text = std::get<std::string>(sent);
            const auto& got = std::get<std::string>(read->second);
            if (QString::fromStdString(text).compare(QString::fromStdString(got),
                                                     Qt::CaseInsensitive) == 0)
                continue;
            sent_text = key + " " + text;
            read_text = got;
        }
        mismatches.push_back(who + " did not take " + sent_text + ": it reads " + read_text);
    }
    sent_.clear();
    return mismatches;
}
