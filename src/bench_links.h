#pragma once

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <QByteArray>

#include "bench_connection.h"
#include "errors.h"
#include "generator.h"
#include "instrument/exchange_threads.h"
#include "power_sensor.h"
#include "xmu.h"

// "IF generator", "LO generator", "XMU", "sensor": how failures and messages name each
// instrument.
const char* bench_instrument_name(BenchInstrument instrument);

// The links to the bench's instruments and their exchanges: where each instrument is (address,
// port, identity), its link, the thread its exchanges run on, what connecting read ahead, and
// which instrument did not answer in the action under way. Every exchange goes through on():
// a failure learns which instrument and address it was, and an instrument that timed out is
// not waited on again in the same action.
class BenchLinks {
  public:
    BenchLinks(int if_port, int lo_port, int xmu_port, int sensor_port);
    ~BenchLinks();
    BenchLinks(const BenchLinks&) = delete;
    BenchLinks& operator=(const BenchLinks&) = delete;

    // --- where each instrument is
    const std::optional<std::string>& address(BenchInstrument instrument) const {
        return addresses_[index(instrument)];
    }
    int port(BenchInstrument instrument) const { return ports_[index(instrument)]; }
    void set_port(BenchInstrument instrument, int port) { ports_[index(instrument)] = port; }
    // The identity ("*IDN?") each instrument gave when its link was opened.
    const std::optional<std::string>& identity(BenchInstrument instrument) const {
        return identities_[index(instrument)];
    }

    Generator* if_instr() const { return if_instr_.get(); }
    Generator* lo_instr() const { return lo_instr_.get(); }
    XMU* xmu_instr() const { return xmu_instr_.get(); }
    PowerSensor* sensor_instr() const { return sensor_instr_.get(); }
    // The link, or InstrumentError without one.
    Generator& if_link() const;
    Generator& lo_link() const;
    Generator& generator_link(BenchInstrument generator) const;
    XMU& xmu_link() const;
    PowerSensor& sensor_link() const;

    int link_timeout_ms() const { return link_timeout_ms_; }
    void set_link_timeout_ms(int timeout_ms) { link_timeout_ms_ = timeout_ms; }

    // --- connecting: as Model's connect_*() (a failing step is caught, the link closed)
    struct ConnectFailure {
        std::string kind;  // failure_kind() of the exception
        std::string text;  // its what()
    };
    const std::optional<ConnectFailure>& last_connect_failure() const {
        return last_connect_failure_;
    }
    void set_connect_trace(bool on) { connect_trace_ = on; }
    bool connect(BenchInstrument instrument, const std::string& address);
    // Runs one more step of connecting the instrument, by the same rule.
    bool connect_step(BenchInstrument instrument, const char* operation,
                      const std::function<bool()>& step);
    void disconnect(BenchInstrument instrument);
    bool is_connected(BenchInstrument instrument) const;
    void open_links_at_once(const std::string& if_address, const std::string& lo_address,
                            const std::string& xmu_address);
    // What connecting read ahead of the IF generator's options and the converter's factory
    // data; each taken once (its failure passes on as the exchange's own).
    std::optional<std::string> take_options_ahead();
    struct FactoryDataAhead {
        std::optional<std::string> serial_no;
        std::optional<QByteArray> contents;
    };
    FactoryDataAhead take_factory_data_ahead();

    void use_exchange_threads(ExchangeWaiter waiter);
    ExchangeThreads* exchange_threads() const { return threads_.get(); }

    // --- exchanges
    // Runs an exchange with the instrument on its thread; a failure learns which instrument it
    // was. Not `unbroken`: refused at once, without asking, when the instrument did not answer
    // earlier in this action. The safe state's own exchanges are `unbroken`: they still go out
    // and their waits are never broken off.
    template <class Exchange>
    auto on(BenchInstrument instrument, Exchange exchange, bool unbroken = false)
        -> decltype(exchange());
    // The same without the failure's site or the silence rule (links opening and closing).
    template <class Exchange>
    auto exchange_on(BenchInstrument instrument, const Exchange& exchange,
                     bool unbroken = false) const -> decltype(exchange());

    // An action begins: every instrument is asked again; until it ends, an instrument that
    // times out is not waited on again. Outside an action (connecting, a refresh) a time-out
    // is no more than its own failure.
    void begin_action() {
        silent_.clear();
        ++actions_;
    }
    void end_action() { --actions_; }
    // The time-out the instrument met in this action (and not longer ago than twice its
    // link's time-out), as the operator reads it; no value when it answered.
    std::optional<std::string> silent_failure(BenchInstrument instrument) const;
    // The same time-out itself; null when the instrument answered.
    std::exception_ptr silence(BenchInstrument instrument) const;
    // An instrument whose time-out tells nothing of its health (one query it may never answer).
    void forget_silence(BenchInstrument instrument) { silent_.erase(instrument); }

    // RF off over a second link to the generator's address, opened for it and closed again;
    // true when it reads off there. InstrumentError without an address, and for an instrument
    // in memory.
    bool switch_rf_off_over_second_link(BenchInstrument generator);

  private:
    static std::size_t index(BenchInstrument instrument) {
        return static_cast<std::size_t>(instrument);
    }
    // Calls `f` with the instrument's link slot (a std::unique_ptr of its driver).
    template <class F>
    decltype(auto) with_slot(BenchInstrument instrument, F&& f) const;
    void label_thread(BenchInstrument instrument);
    void release_links();
    std::optional<std::exception_ptr> take_opened(BenchInstrument instrument,
                                                  const std::string& address);

    std::array<std::optional<std::string>, 4> addresses_;
    std::array<int, 4> ports_;
    std::array<std::optional<std::string>, 4> identities_;
    std::optional<ConnectFailure> last_connect_failure_;
    bool connect_trace_ = true;
    int link_timeout_ms_ = 5000;
    std::unique_ptr<ExchangeThreads> threads_;
    // What open_links_at_once() did, by instrument, until the connect that takes it.
    struct Ahead {
        bool pending = false;
        std::string address;
        std::exception_ptr failure;  // the link could not be opened
        std::optional<std::string> options;
        std::exception_ptr options_failure;
        std::optional<std::string> serial_no;
        std::optional<QByteArray> factory_data;
        std::exception_ptr factory_failure;
    };
    std::array<Ahead, 3> ahead_;
    std::unique_ptr<Generator> if_instr_;
    std::unique_ptr<Generator> lo_instr_;
    std::unique_ptr<XMU> xmu_instr_;
    std::unique_ptr<PowerSensor> sensor_instr_;
    // The instruments that timed out in this action: the failure, and when.
    struct Silence {
        std::exception_ptr failure;
        std::chrono::steady_clock::time_point since;
    };
    std::map<BenchInstrument, Silence> silent_;
    int actions_ = 0;  // under way, nested ones counted
};

template <class F>
decltype(auto) BenchLinks::with_slot(BenchInstrument instrument, F&& f) const {
    // One switch over the four slots; the const members only read through it.
    auto& self = const_cast<BenchLinks&>(*this);
    switch (instrument) {
        case BenchInstrument::IF:
            return f(self.if_instr_);
        case BenchInstrument::LO:
            return f(self.lo_instr_);
        case BenchInstrument::XMU:
            return f(self.xmu_instr_);
        case BenchInstrument::Sensor:
            break;
    }
    return f(self.sensor_instr_);
}

template <class Exchange>
auto BenchLinks::exchange_on(BenchInstrument instrument, const Exchange& exchange,
                             bool unbroken) const -> decltype(exchange()) {
    using Result = decltype(exchange());
    if (!threads_) return exchange();
    if constexpr (std::is_void_v<Result>) {
        threads_->run(
            index(instrument), [&] { exchange(); }, unbroken);
    } else {
        std::optional<Result> result;
        threads_->run(
            index(instrument), [&] { result.emplace(exchange()); }, unbroken);
        return std::move(*result);
    }
}

template <class Exchange>
auto BenchLinks::on(BenchInstrument instrument, Exchange exchange, bool unbroken)
    -> decltype(exchange()) {
    if (!unbroken)
        if (const std::exception_ptr failure = silence(instrument)) std::rethrow_exception(failure);
    try {
        return exchange_on(instrument, exchange, unbroken);
    } catch (SitedFailure& failure) {
        FailureSite& site = failure.site();
        if (site.instrument.empty()) site.instrument = bench_instrument_name(instrument);
        // The address as the operator gave it, whatever the link calls its peer.
        if (const auto& given = address(instrument))
            site.address = *given + ":" + std::to_string(port(instrument));
        try {
            throw;
        } catch (const InstrumentTimeout&) {
            if (actions_ > 0)
                silent_[instrument] =
                    Silence{std::current_exception(), std::chrono::steady_clock::now()};
            throw;
        }
    }
}
