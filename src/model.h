#pragma once

#include <QByteArray>
#include <array>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "bands/bands.h"
#include "bench_connection.h"
#include "bench_links.h"
#include "bench_reads.h"
#include "corrections_in_force.h"
#include "errors.h"
#include "factory_cal_file/gain_corrections.h"
#include "generator.h"
#include "instrument/exchange_threads.h"
#include "output_correction.h"
#include "power_sensor.h"
#include "touchstone_file.h"
#include "xmu.h"

// A frequency or level that came out as infinity or NaN (a correction with an S21 magnitude of
// 0, a band with a zero IF coefficient): it is never sent to an instrument.
class NonFiniteValueError : public std::runtime_error, public SitedFailure {
  public:
    using std::runtime_error::runtime_error;
};

// The bench: the links to the IF generator, the LO generator and the converter, the band table
// in force and every correction. Every read asks the instruments again, except within one
// update cycle (see UpdateCycle): there each value is asked once.
//
// Levels (if_power_dBm, lo_power_dBm, if_pep_dBm) are the levels at the converter's inputs,
// at the far end of the input cables; the output power is the level at the far end of the
// output cable. A missing correction counts as 0 dB.
class Model {
  public:
    explicit Model(int if_port = 5025, int lo_port = 5025, int xmu_port = 5025,
                   int sensor_port = 5025);
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // One update cycle of the window (or of any front end that shows the bench). While one
    // lives, a value read from an instrument is asked once and reused by every later read of it
    // in the same cycle: the panels that all show the converter's band, say, cost one exchange.
    // The memory is dropped when the outermost cycle ends and, for one instrument, by any write
    // to it or a new or closed link, so what is shown is always what the instrument said in
    // this cycle. Outside a cycle every read asks again (the checks and the writes of an Apply).
    class UpdateCycle {
      public:
        explicit UpdateCycle(Model& model);
        ~UpdateCycle();
        UpdateCycle(const UpdateCycle&) = delete;
        UpdateCycle& operator=(const UpdateCycle&) = delete;

      private:
        Model& model_;
    };

    // --- addresses, ports and links (observing pointers; null while there is no link)
    const std::optional<std::string>& if_ip_address() const {
        return links_.address(BenchInstrument::IF);
    }
    const std::optional<std::string>& lo_ip_address() const {
        return links_.address(BenchInstrument::LO);
    }
    const std::optional<std::string>& xmu_ip_address() const {
        return links_.address(BenchInstrument::XMU);
    }
    int if_port() const { return links_.port(BenchInstrument::IF); }
    int lo_port() const { return links_.port(BenchInstrument::LO); }
    int xmu_port() const { return links_.port(BenchInstrument::XMU); }
    // The ports given at construction: those of an address that names none.
    int default_if_port() const { return default_if_port_; }
    int default_lo_port() const { return default_lo_port_; }
    int default_xmu_port() const { return default_xmu_port_; }
    // The ports the next links open on (an address that names its own port); the open links
    // keep theirs until they close.
    void set_ports(int if_port, int lo_port, int xmu_port) {
        links_.set_port(BenchInstrument::IF, if_port);
        links_.set_port(BenchInstrument::LO, lo_port);
        links_.set_port(BenchInstrument::XMU, xmu_port);
    }
    Generator* if_instr() const { return links_.if_instr(); }
    Generator* lo_instr() const { return links_.lo_instr(); }
    XMU* xmu_instr() const { return links_.xmu_instr(); }

    // --- the power sensor on the converter's output: optional, never part of the safe state
    const std::optional<std::string>& sensor_ip_address() const {
        return links_.address(BenchInstrument::Sensor);
    }
    int sensor_port() const { return links_.port(BenchInstrument::Sensor); }
    void set_sensor_port(int port) { links_.set_port(BenchInstrument::Sensor, port); }
    PowerSensor* sensor_instr() const { return links_.sensor_instr(); }
    const std::optional<std::string>& sensor_identity() const {
        return links_.identity(BenchInstrument::Sensor);
    }
    // Opens the link, asks the identity and sets the sensor to read dBm once per READ?; any
    // instrument that takes the commands will do. A failure as for connect_if().
    bool connect_sensor(const std::string& ip_address);
    void disconnect_sensor();
    bool is_sensor_connected() const;
    // One reading of the sensor with its calibration factor set for `frequency_Hz`, dBm.
    // InstrumentError without a sensor; ParseError for a reading that is no level.
    double sensor_reading_dBm(double frequency_Hz);

    // --- band table and corrections (null: no value)
    const Bands* bands() const { return corrections_.bands(); }
    // The band table in force; MissingKeyError while there is none (no converter connected).
    const Bands& band_table() const { return corrections_.band_table(); }
    const TouchstoneFile* if_in_corrections() const { return corrections_.cable(Cable::IF_IN); }
    const TouchstoneFile* lo_in_corrections() const { return corrections_.cable(Cable::LO_IN); }
    const TouchstoneFile* xmu_out_corrections() const { return corrections_.cable(Cable::XMU_OUT); }
    const GainCorrections* xmu_corrections() const { return corrections_.xmu_corrections(); }

    // --- connections. A failing step is caught: a trace line on standard output (unless
    // turned off), that instrument disconnected, result false; the address is kept and
    // last_connect_failure() tells what failed.
    bool connect_if(const std::string& ip_address);
    bool connect_lo(const std::string& ip_address);
    // Also loads the converter's factory data: open_xmu(), then complete_xmu_connect().
    bool connect_xmu(const std::string& ip_address);
    // The two halves of connect_xmu(), for a caller that checks the converter's identity
    // before anything more is asked of it: the link opened and the identity asked (the
    // factory data of an earlier converter dropped); then the factory data read.
    bool open_xmu(const std::string& ip_address);
    // Opens the three links at the same time, each on its instrument's thread, and reads ahead
    // what connecting asks next: the IF generator's options and the converter's factory data,
    // each only when the instrument's identity lets its connection go on. The connect_*()
    // that follow with the same addresses take these links and answers; a failure here is
    // theirs. Does nothing without exchange threads.
    void open_links_at_once(const std::string& if_address, const std::string& lo_address,
                            const std::string& xmu_address);
    bool complete_xmu_connect();
    void disconnect_if();
    void disconnect_lo();
    // Also drops the band table and the gain corrections.
    void disconnect_xmu();
    void disconnect_all();

    // The failure behind the last connect_*() that gave false; no value after one that
    // succeeded.
    using ConnectFailure = BenchLinks::ConnectFailure;
    const std::optional<ConnectFailure>& last_connect_failure() const {
        return links_.last_connect_failure();
    }
    // Whether a failed connect writes its trace line on standard output (on by default); a
    // front end that reports failures itself, or prints data there, turns it off.
    void set_connect_trace(bool on) { links_.set_connect_trace(on); }
    // From now on each instrument's exchanges run on a thread of its own (its link is made,
    // used and closed there), and the calling thread waits through `waiter`: the window's
    // thread goes on with its events. Everything else of the model stays on the calling
    // thread. Links open before are closed.
    void use_exchange_threads(ExchangeWaiter waiter);
    // The exchange threads; null until use_exchange_threads().
    ExchangeThreads* exchange_threads() const { return links_.exchange_threads(); }

    // Each new link's answer time-out (GenericInstrument::timeout_ms()), which also bounds its
    // connection and a preset's wait.
    int link_timeout_ms() const { return links_.link_timeout_ms(); }
    void set_link_timeout_ms(int timeout_ms) { links_.set_link_timeout_ms(timeout_ms); }

    // Why the converter's factory data could not be read at its last connection (the failure's
    // text); no value when they were read (usable or not) or no converter is connected.
    const std::optional<std::string>& xmu_factory_data_problem() const {
        return corrections_.xmu_factory_data_problem();
    }

    // The identity ("*IDN?") each instrument gave when its link was opened; no value while
    // there is no link.
    const std::optional<std::string>& if_identity() const {
        return links_.identity(BenchInstrument::IF);
    }
    const std::optional<std::string>& lo_identity() const {
        return links_.identity(BenchInstrument::LO);
    }
    const std::optional<std::string>& xmu_identity() const {
        return links_.identity(BenchInstrument::XMU);
    }

    bool is_if_connected() const;
    bool is_lo_connected() const;
    bool is_xmu_connected() const;
    bool is_connected() const;

    // These need the instrument's link (InstrumentError without one).
    bool is_if_koravel();
    bool is_lo_koravel();
    bool is_xmu_koravel();
    bool is_if_q705_option();
    void preset_if();
    void preset_lo();
    void preset_xmu();

    // --- factory data and cable corrections
    // True when gain corrections were loaded; the band table falls back by serial number. Data
    // that cannot be read over the link (a time-out, a damaged block) leave the fallback band
    // table and xmu_factory_data_problem() says why; a serial number that is no number fails.
    bool load_xmu_factory_data();
    void clear_xmu_factory_data();
    // False when the file does not load; the correction loaded before then stays in force.
    bool load_if_in_corrections(const std::string& filename);
    bool load_lo_in_corrections(const std::string& filename);
    bool load_xmu_out_corrections(const std::string& filename);
    // Why the last cable-correction load failed, "<file>: line 7: <reason>"; no value after
    // a successful one.
    const std::optional<std::string>& last_correction_error() const {
        return corrections_.last_correction_error();
    }
    void clear_if_in_corrections() { corrections_.clear_cable(Cable::IF_IN); }
    void clear_lo_in_corrections() { corrections_.clear_cable(Cable::LO_IN); }
    void clear_xmu_out_corrections() { corrections_.clear_cable(Cable::XMU_OUT); }
    // The output correction in force (measured with a sensor); null: none. A file that does
    // not load leaves the one before in force; last_correction_error() says why.
    const OutputCorrection* output_correction() const { return corrections_.output_correction(); }
    bool load_output_correction(const std::string& filename);
    void set_output_correction(OutputCorrection correction) {
        corrections_.set_output_correction(std::move(correction));
    }
    void clear_output_correction() { corrections_.clear_output_correction(); }
    // The IF level's move on top of the open-loop estimate that the output last sent carries
    // (its output correction's, or the one a levelling found), with the IF generator's level
    // and the output frequency it was sent for. The output estimate takes it off while the
    // bench holds that output; any other IF level sent clears it.
    using IfOffset = CorrectionsInForce::IfOffset;
    void set_if_offset_in_force(const IfOffset& offset) { corrections_.set_if_offset(offset); }
    const std::optional<IfOffset>& if_offset_in_force() const { return corrections_.if_offset(); }

    // --- plain accessors, straight to the drivers
    std::string xmu_serial_no();
    std::string xmu_model();
    std::string xmu_firmware_version();
    double ambient_temp_C();
    double input_temp_C();
    double output_temp_C();
    std::string xmu_gain_state();
    void set_xmu_gain_state(const std::string& scpi);
    std::string xmu_band();
    void set_xmu_band(const std::string& scpi);
    QByteArray xmu_factory_cal_data();
    bool if_on();
    void set_if_on(bool on);
    bool if_mod();
    void set_if_mod(bool on);
    bool if_iq_swap();
    void set_if_iq_swap(bool on);
    double if_frequency_Hz();
    void set_if_frequency_Hz(double frequency_Hz);
    bool if_adjust_iq_modulator_current_frequency();
    bool lo_on();
    void set_lo_on(bool on);
    double lo_frequency_Hz();
    void set_lo_frequency_Hz(double frequency_Hz);
    // The generators' own levels, before any cable correction.
    double if_generator_power_dBm();
    double lo_generator_power_dBm();
    void set_if_generator_power_dBm(double power_dBm);
    // An integer level reaches the generator as plain digits.
    void set_lo_generator_power_dBm(const Number& power_dBm);

    // --- levels and the output
    double if_power_dBm();
    // Gives the frequency the IF cable's correction was taken at (the one the generator
    // reports); no value without an IF cable correction. set_lo_power_dBm() the same.
    std::optional<double> set_if_power_dBm(double power_dBm);
    // A time-out of the PEP query empties the IF generator's error list, clears its status
    // and gives the IF level instead.
    double if_pep_dBm();
    double lo_power_dBm();
    // An integer level with no LO correction reaches the generator as plain digits.
    std::optional<double> set_lo_power_dBm(const Number& power_dBm);

    bool output_on();
    void set_output_on(bool on);
    // The band of the table the converter and the LO generator are set to: the first band
    // with the converter's band SCPI value (any letter case) and the LO generator's frequency,
    // or failing that the first with the SCPI value. No value when no band has that SCPI
    // value; MissingKeyError without a band table.
    std::optional<std::string> band_in_use();
    // From the band in use and both generators' frequencies; MissingKeyError when the table
    // has no band with the converter's SCPI value.
    double output_frequency_Hz();
    // The IF level at the converter's input plus the converter's gain and the output cable's
    // S21 (each 0 dB without its correction). MissingKeyError when gain corrections are
    // loaded but hold no record for the converter's band and gain state.
    double output_power_dBm();
    // The converter's gain at the output frequency, band, gain state and ambient temperature.
    // No value without gain corrections, for a band the table lacks and for a band and gain
    // state without records; a link failure passes on.
    std::optional<double> xmu_gain_dB();

    // --- what actions send and what the bench reads back
    // The number of messages that changed an instrument's state since the model was made: an
    // action that fails knows from it whether it had begun to change the bench.
    std::size_t writes_sent() const { return reads_.writes_sent(); }
    // Asked before every such message; it may throw (ActionInterrupted) to stop an action
    // between two messages. None by default.
    void set_interruption_check(std::function<void()> check) {
        reads_.set_interruption_check(std::move(check));
    }
    const std::function<void()>& interruption_check() const { return reads_.interruption_check(); }
    // Compares what was written since the last call with what this update cycle has read of
    // the same values, and forgets what was written. Call it at the end of an update cycle,
    // while the cycle's reads are still remembered: it asks no instrument. One text per value
    // an instrument did not take, "IF generator did not take 100 GHz: it reads 20 GHz".
    std::vector<std::string> read_back_mismatches();
    // Reads back, within one update cycle, every value written since the last comparison and
    // compares (read_back_mismatches()). A read that fails passes on. Run it in the caller's
    // update cycle to keep its reads for the panels or the status that follow. Without
    // `with_update_reads`, only the values written are asked (a step within an action, where no
    // update follows).
    std::vector<std::string> confirm_writes(bool with_update_reads = true);
    // Within an update cycle: asks at once, each instrument on its own thread at the same
    // time, the values the last cycle read, so that the reads that follow find them (a failure
    // is kept for them too). Does nothing without exchange threads.
    void read_bench_at_once();

    // --- the safe state's own exchanges (see bench_action.h)
    // "OUTP:STAT 0" to the generator at once, whatever its link waits for; no interruption
    // check. InstrumentError without a link.
    void switch_rf_off_now(BenchInstrument generator);
    // The generator's RF state asked afresh (never from an update cycle's memory).
    bool read_rf_on(BenchInstrument generator);
    // RF off over a second link to the generator's address, opened for it and closed again:
    // for a generator whose own link is lost or stuck, where the instrument takes another
    // connection. "OUTP:STAT 0", then its RF state read back on that link; true when it reads
    // off. Never broken off. InstrumentError without an address, and for an instrument in
    // memory (a second link would reach another instrument).
    bool switch_rf_off_over_second_link(BenchInstrument generator);
    bool is_connected(BenchInstrument instrument) const;

    // --- an instrument that did not answer is not waited on again in the same action
    // A new action begins: every instrument is asked again.
    void begin_action() { links_.begin_action(); }
    void end_action() { links_.end_action(); }
    // The time-out of the instrument's last answer, when it did not answer in this action (and
    // not longer ago than twice its link's time-out): what asking it again now would meet.
    std::optional<std::string> silent_failure(BenchInstrument instrument) const {
        return links_.silent_failure(instrument);
    }

    // The parts of the bench by duty: the links and their exchanges, the state as last read
    // (with what was written and not yet read back), the corrections in force.
    BenchLinks& links() { return links_; }
    BenchReads& reads() { return reads_; }
    const CorrectionsInForce& corrections() const { return corrections_; }

  private:
    using Cable = CorrectionsInForce::Cable;
    // One message that changes the instrument's state, kept to compare with its read-back;
    // `read` asks the value again (confirm_writes()).
    template <class T, class Write>
    void write(BenchInstrument instrument, const char* key, T sent, Write send, T (Model::*read)());
    // *RST and the wait for it to finish.
    void preset(BenchInstrument instrument);
    // Forgets what the cycle read of the instrument and what was written to it.
    void forget(BenchInstrument instrument);
    // The band in use for the converter's band `scpi` and the LO frequency it was found at.
    std::optional<std::pair<std::string, double>> find_band_in_use(const std::string& scpi);
    // No value when the table has no band with the converter's SCPI value.
    std::optional<double> output_frequency_for(const std::string& band_scpi);
    double output_frequency_at(const std::string& band_scpi);
    // The gain for the converter's gain state and temperature; no value where xmu_gain_dB()
    // has none.
    std::optional<double> gain_at(const std::string& band_scpi, std::optional<double> frequency_Hz);

    int default_if_port_;
    int default_lo_port_;
    int default_xmu_port_;
    BenchLinks links_;
    BenchReads reads_;
    CorrectionsInForce corrections_;
};
