/*
 * BenchLinks keeps one link per place of the bench (IF, LO, XMU, Sensor) and does each link's
 * making, use and release through exchange_on(), on that place's own thread once exchange threads
 * are in use. connect() either takes over a link that open_links_at_once() opened ahead, with the
 * outcome stored in ahead_, or opens the link itself. Either way it runs inside connect_step(),
 * which records any failure and disconnects the place. Answers read ahead (the IF options, the XMU
 * serial number and factory data) are handed out once by the take_*_ahead() methods, which rethrow
 * a stored failure instead. silence() reports a recorded failure only while it is at most twice
 * the link time-out old.
 */
#include "bench_links.h"

#include <cstdio>

#include "instrument/generic_instrument.h"

namespace {

// Opens a new link in `slot` (releasing any earlier one) for the bench's place `role` with the
// answer time-out `timeout_ms`, logs it and asks its identity once (kept in `identity`), as one
// step of connecting.
template <class Link>
void open_link(std::unique_ptr<Link>& slot, LinkRole role, const std::string& address, int port,
               const char* log_name, std::optional<std::string>& identity, int timeout_ms) {
    // Assigning a new link destroys any earlier one. Role and time-out are set before open_tcp(),
    // so they are in place for the opening and for the identity question that follows.
    slot = std::make_unique<Link>();
    slot->set_role(role);
    slot->set_timeout_ms(timeout_ms);
    slot->open_tcp(address, port);
    slot->open_log(log_name);
    slot->print_info();
    // If any step throws, the half-opened link stays in `slot`; connect_step() then disconnects
    // the place.
    identity = slot->id_string();
}

// What connecting each place of the bench names in its trace and its log.
struct Place {
    LinkRole role;
    const char* log_name;
    const char* operation;
};

// Sensor, and any value outside the four, falls through to the sensor's place.
Place place_of(BenchInstrument instrument) {
    switch (instrument) {
        case BenchInstrument::IF:
            return {LinkRole::IfGenerator, "if.log", "connect_if"};
        case BenchInstrument::LO:
            return {LinkRole::LoGenerator, "lo.log", "connect_lo"};
        case BenchInstrument::XMU:
            return {LinkRole::Converter, "xmu.log", "connect_xmu"};
        case BenchInstrument::Sensor:
            break;
    }
    return {LinkRole::Sensor, "sensor.log", "connect_sensor"};
}

}  // namespace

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

// ports_ holds one port per place; port() reads it back.
BenchLinks::BenchLinks(int if_port, int lo_port, int xmu_port, int sensor_port)
    : ports_{if_port, lo_port, xmu_port, sensor_port} {}

BenchLinks::~BenchLinks() {
    // Each link ends on the thread it was made on.
    release_links();
}

// Each slot is reset on its own place's thread, whether or not it holds a link.
void BenchLinks::release_links() {
    for (const auto instrument :
         {BenchInstrument::IF, BenchInstrument::LO, BenchInstrument::XMU, BenchInstrument::Sensor})
        exchange_on(instrument, [&] { with_slot(instrument, [](auto& slot) { slot.reset(); }); });
}

Generator& BenchLinks::if_link() const {
    if (!if_instr_) throw InstrumentError("the IF generator is not connected");
    return *if_instr_;
}

Generator& BenchLinks::lo_link() const {
    if (!lo_instr_) throw InstrumentError("the LO generator is not connected");
    return *lo_instr_;
}

// Any instrument other than IF, the XMU included, gets the LO link.
Generator& BenchLinks::generator_link(BenchInstrument generator) const {
    return generator == BenchInstrument::IF ? if_link() : lo_link();
}

XMU& BenchLinks::xmu_link() const {
    if (!xmu_instr_) throw InstrumentError("the XMU is not connected");
    return *xmu_instr_;
}

PowerSensor& BenchLinks::sensor_link() const {
    if (!sensor_instr_) throw InstrumentError("no power sensor is connected");
    return *sensor_instr_;
}

// Only the first call has an effect. Links made before the threads existed are released first, so
// each later link is made, and ends, on its own thread.
void BenchLinks::use_exchange_threads(ExchangeWaiter waiter) {
    if (threads_) return;
    release_links();
    threads_ = std::make_unique<ExchangeThreads>(
        std::vector<std::string>{"IF generator", "LO generator", "XMU", "Sensor"});
    threads_->set_waiter(std::move(waiter));
}

void BenchLinks::label_thread(BenchInstrument instrument) {
    if (!threads_) return;
    const int port = this->port(instrument);
    threads_->set_label(index(instrument),
                        std::string(bench_instrument_name(instrument)) + " " +
                            address(instrument).value_or("") +
                            (port == 5025 ? std::string() : ":" + std::to_string(port)));
}

bool BenchLinks::connect_step(BenchInstrument instrument, const char* operation,
                              const std::function<bool()>& step) {
    // Cleared first, so a success leaves no failure behind. A step that returns false without
    // throwing also leaves none.
    last_connect_failure_.reset();
    try {
        return step();
    } catch (const std::exception& e) {
        if (connect_trace_) {
            std::printf("error in Model.%s: '%s'\n", operation, e.what());
            std::fflush(stdout);
        }
        last_connect_failure_ = ConnectFailure{failure_category(e), e.what()};
        disconnect(instrument);
        return false;
    }
}

bool BenchLinks::connect(BenchInstrument instrument, const std::string& address) {
    addresses_[index(instrument)] = address;
    label_thread(instrument);
    const Place place = place_of(instrument);
    // The link opened ahead (open_links_at_once()), with this outcome.
    const std::optional<std::exception_ptr> opened =
        instrument == BenchInstrument::Sensor ? std::nullopt : take_opened(instrument, address);
    std::optional<std::string>& identity = identities_[index(instrument)];
    return connect_step(instrument, place.operation, [&] {
        // Rethrowing here lets connect_step() record a failure from the ahead opening as if the
        // link had failed here.
        if (opened && *opened) std::rethrow_exception(*opened);
        return exchange_on(instrument, [&] {
            const int port = this->port(instrument);
            const bool connected = with_slot(instrument, [&](auto& slot) {
                if (!opened)
                    open_link(slot, place.role, address, port, place.log_name, identity,
                              link_timeout_ms_);
                return slot->connected();
            });
            // Readings in dBm, one measurement for each READ?.
            if (connected && instrument == BenchInstrument::Sensor) sensor_instr_->prepare();
            return connected;
        });
    });
}

void BenchLinks::disconnect(BenchInstrument instrument) {
    // Drops anything pending, so a later connect() opens its own link and no stale read-ahead
    // answers are handed out.
    if (instrument != BenchInstrument::Sensor) ahead_[index(instrument)] = Ahead{};
    silent_.erase(instrument);
    exchange_on(instrument, [&] {
        with_slot(instrument, [](auto& slot) {
            if (slot) slot->close();
            slot.reset();
        });
    });
    // The identity is forgotten only after the link has been closed and released.
    identities_[index(instrument)].reset();
}

bool BenchLinks::is_connected(BenchInstrument instrument) const {
    return with_slot(instrument, [&](const auto& slot) {
        // The exchange is asked only when a slot exists; an empty slot counts as not connected
        // without touching its thread.
        return slot && exchange_on(instrument, [&] { return slot->connected(); });
    });
}

void BenchLinks::open_links_at_once(const std::string& if_address, const std::string& lo_address,
                                    const std::string& xmu_address) {
    // Without exchange threads nothing is opened ahead, and connect() opens each link itself.
    if (!threads_) return;
    const std::string given[] = {if_address, lo_address, xmu_address};
    for (std::size_t i = 0; i < ahead_.size(); ++i) {
        ahead_[i] = Ahead{};
        ahead_[i].address = given[i];
        ahead_[i].pending = true;
        addresses_[i] = given[i];
        // The cast relies on the enum's default values: IF 0, LO 1, XMU 2, the same order as
        // `given`.
        label_thread(static_cast<BenchInstrument>(i));
    }
    // Each touches its own instrument's link and answers only. What is asked after the
    // identity is asked only of an instrument whose identity lets its connection go on, as the
    // checks that follow would.
    const auto opened = [&](auto& slot, BenchInstrument instrument) {
        const Place place = place_of(instrument);
        try {
            open_link(slot, place.role, given[index(instrument)], port(instrument), place.log_name,
                      identities_[index(instrument)], link_timeout_ms_);
            return true;
        } catch (...) {
            // Kept for take_opened(); connect() rethrows it inside connect_step().
            ahead_[index(instrument)].failure = std::current_exception();
            return false;
        }
    };
    const std::vector<std::function<void()>> jobs{
        [&] {
            if (!opened(if_instr_, BenchInstrument::IF)) return;
            const std::string identity = identities_[0].value_or(std::string());
            // The IF options are read only for an identity that names Koravel and is not the
            // converter. These are the same identities that connect_hosts()' first two IF checks
            // let through.
            if (!names_koravel(identity) || identifies_as_xmu(identity)) return;
            try {
                ahead_[0].options = if_instr_->options_string();
            } catch (...) {
                ahead_[0].options_failure = std::current_exception();
            }
        },
        [&] { opened(lo_instr_, BenchInstrument::LO); },
        [&] {
            if (!opened(xmu_instr_, BenchInstrument::XMU)) return;
            const std::string identity = identities_[2].value_or(std::string());
            // The serial number and factory data are read only for a Koravel identity that is the
            // converter. A failure of either read is stored as one factory_failure.
            if (!names_koravel(identity) || !identifies_as_xmu(identity)) return;
            try {
                ahead_[2].serial_no = xmu_instr_->serial_no();
                ahead_[2].factory_data = xmu_instr_->factory_cal_data();
            } catch (...) {
                ahead_[2].factory_failure = std::current_exception();
            }
        }};
    threads_->run_together(jobs);
}

std::optional<std::exception_ptr> BenchLinks::take_opened(BenchInstrument instrument,
                                                          const std::string& address) {
    Ahead& ahead = ahead_[index(instrument)];
    if (!ahead.pending || ahead.address != address) return std::nullopt;
    ahead.pending = false;
    return ahead.failure;
}

std::optional<std::string> BenchLinks::take_options_ahead() {
    Ahead& ahead = ahead_[0];
    // std::exchange leaves nullptr behind, so a stored failure is raised once. A second call then
    // returns nullopt.
    if (const auto failure = std::exchange(ahead.options_failure, nullptr))
        on(BenchInstrument::IF, [&] { std::rethrow_exception(failure); });
    return std::exchange(ahead.options, std::nullopt);
}

BenchLinks::FactoryDataAhead BenchLinks::take_factory_data_ahead() {
    Ahead& ahead = ahead_[2];
    if (const auto failure = std::exchange(ahead.factory_failure, nullptr))
        on(BenchInstrument::XMU, [&] { std::rethrow_exception(failure); });
    // Both values are handed out once; later calls return empty optionals.
    return {std::exchange(ahead.serial_no, std::nullopt),
            std::exchange(ahead.factory_data, std::nullopt)};
}

std::exception_ptr BenchLinks::silence(BenchInstrument instrument) const {
    const auto found = silent_.find(instrument);
    if (found == silent_.end()) return nullptr;
    // Long enough for what follows a failure (the safe state, the panels' refresh), short
    // enough that an instrument back again is not kept out of later exchanges.
    const auto kept = std::chrono::milliseconds(2 * link_timeout_ms_);
    // Example: with a link time-out of 5000 ms, a failure counts as silent for 10 s after `since`.
    if (std::chrono::steady_clock::now() - found->second.since > kept) return nullptr;
    return found->second.failure;
}

std::optional<std::string> BenchLinks::silent_failure(BenchInstrument instrument) const {
    const std::exception_ptr failure = silence(instrument);
    if (!failure) return std::nullopt;
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return failure_text(e);
    }
}

bool BenchLinks::switch_rf_off_over_second_link(BenchInstrument generator) {
    const bool if_generator = generator == BenchInstrument::IF;
    const std::optional<std::string>& given = address(generator);
    const int port = this->port(generator);
    // Without a recorded address, it throws before any second link is made.
    if (!given) throw InstrumentError("no address to reach it at");
    return on(
        generator,
        [&] {
            Generator second;
            second.set_role(if_generator ? LinkRole::IfGenerator : LinkRole::LoGenerator);
            second.set_timeout_ms(link_timeout_ms_);
            second.open_tcp(*given, port);
            // A link that does not go over the network is refused for a second connection.
            if (!second.over_network())
                throw InstrumentError("an instrument in memory takes no second connection");
            second.switch_off_now();
            // Counts as switched off only when the second link reads RF back off. The second link
            // is closed before returning.
            const bool on = second.on();
            second.close();
            return !on;
        },
        true);
}
