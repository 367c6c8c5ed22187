/*
 * Turns the model's state and the planner's, leveller's, factory-file and cable results into
 * document nodes. status_node reads the whole bench inside one update cycle of the model. It wraps
 * each read that needs the converter's band in the band table, so a missing band gives a null
 * value instead of a failure. The other builders convert one result each, field by field, without
 * touching the bench. factory_data_node also regroups the gain measurements by band and gain
 * state.
 */
#include "cli/report.h"

#include <map>
#include <optional>

#include "bands/bands.h"
#include "cli/address.h"
#include "errors.h"
#include "factory_cal_file/factory_cal_file.h"
#include "gain_states.h"
#include "level_chain.h"
#include "model.h"
#include "touchstone_file.h"
#include "unit_text.h"

namespace cli {

namespace {

// An instrument with no host gets a null address, shown through InstrumentAddress as host and port
// together. The identity is set as given, so an unknown identity is null too.
Node instrument_node(const std::optional<std::string>& host, int port,
                     const std::optional<std::string>& identity) {
    return Node::record()
        .set("address", host ? Node(InstrumentAddress{*host, port}.text()) : Node())
        .set("identity", identity);
}

// A value whose reading needs the converter's band in the band table: no value without it.
template <class Read>
auto unless_band_unknown(Read read) -> std::optional<decltype(read())> {
    // Only MissingKeyError is turned into no value; any other exception from read goes on to the
    // caller. The result wraps read()'s own type, so a double reading becomes
    // std::optional<double>.
    try {
        return read();
    } catch (const MissingKeyError&) {
        return std::nullopt;
    }
}

Node level_chain_node(const LevelChain& c) {
    return Node::record()
        .set("lo_generator_dBm", c.lo_generator_dBm)
        .set("lo_cable_loss_dB", c.lo_cable_loss_dB)
        .set("lo_in_dBm", c.lo_in_dBm)
        .set("if_generator_dBm", c.if_generator_dBm)
        .set("if_cable_loss_dB", c.if_cable_loss_dB)
        .set("if_in_dBm", c.if_in_dBm)
        .set("xmu_gain_dB", c.xmu_gain_dB)
        .set("output_cable_loss_dB", c.output_cable_loss_dB)
        .set("output_dBm", c.output_dBm);
}

// With no cable file loaded the entry is null rather than an empty file name.
std::optional<std::string> file_of(const TouchstoneFile* cable) {
    if (!cable) return std::nullopt;
    return cable->filename();
}

// Any exception from reading the key as a number gives null, so one incomplete band still leaves
// the rest of the band table listed.
std::optional<double> number_of(const BandDefinition& band, const char* key) {
    try {
        return band.number(key).as_double();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

Node status_node(Model& model, bool measure) {
    // The cycle object lives until the function returns, so every model read below happens inside
    // that one cycle.
    Model::UpdateCycle cycle(model);
    Node status = Node::record();
    Node instruments =
        Node::record()
            .set("if", instrument_node(model.if_ip_address(), model.if_port(), model.if_identity()))
            .set("lo", instrument_node(model.lo_ip_address(), model.lo_port(), model.lo_identity()))
            .set("xmu",
                 instrument_node(model.xmu_ip_address(), model.xmu_port(), model.xmu_identity())
                     .set("firmware", model.xmu_firmware_version()));
    // The sensor appears only when one is connected. The IF, LO and converter entries are always
    // there, with nulls for what they lack.
    if (model.sensor_instr())
        instruments.set("sensor", instrument_node(model.sensor_ip_address(), model.sensor_port(),
                                                  model.sensor_identity()));
    status.set("instruments", instruments);

    // The modulation flag is read once and used twice. pep_dBm is read only while modulation is
    // on; otherwise the key is null.
    const bool mod = model.if_mod();
    status.set("if",
               Node::record()
                   .set("rf_on", model.if_on())
                   .set("modulation", mod)
                   .set("iq_swap", model.if_iq_swap())
                   .set("frequency_Hz", model.if_frequency_Hz())
                   .set("level_dBm", model.if_power_dBm())
                   .set("pep_dBm", mod ? std::optional<double>(model.if_pep_dBm()) : std::nullopt));
    status.set("lo", Node::record()
                         .set("rf_on", model.lo_on())
                         .set("frequency_Hz", model.lo_frequency_Hz())
                         .set("level_dBm", model.lo_power_dBm()));

    const std::string band_scpi = model.xmu_band();
    // Without a band table the band name is null, while band_scpi still carries the converter's
    // own text.
    const std::optional<std::string> band = model.bands() ? model.band_in_use() : std::nullopt;
    const std::string gain_scpi = model.xmu_gain_state();
    status.set("xmu", Node::record()
                          .set("band", band)
                          .set("band_scpi", band_scpi)
                          .set("gain_state", find_gain_state_by_scpi(gain_scpi))
                          .set("gain_state_scpi", gain_scpi)
                          .set("gain_dB", model.xmu_gain_dB())
                          .set("temperatures_C", Node::record()
                                                     .set("ambient", model.ambient_temp_C())
                                                     .set("input", model.input_temp_C())
                                                     .set("output", model.output_temp_C())));

    // The output frequency is read once and kept, because the sensor reading below needs that same
    // frequency. Without a known band both the frequency and any measurement stay null.
    const auto output_frequency_Hz =
        unless_band_unknown([&] { return model.output_frequency_Hz(); });
    Node output =
        Node::record()
            .set("on", model.output_on())
            .set("frequency_Hz", output_frequency_Hz)
            .set("level_dBm", unless_band_unknown([&] { return model.output_power_dBm(); }));
    // The state as the sensor sees it, beside the estimate.
    if (measure && model.sensor_instr())
        output.set("measured_dBm",
                   model.output_on() && output_frequency_Hz
                       ? std::optional<double>(model.sensor_reading_dBm(*output_frequency_Hz))
                       : std::nullopt);
    status.set("output", output);
    // A level chain that cannot be computed for lack of a band becomes a null level_chain, not a
    // partly filled record.
    const auto chain = unless_band_unknown([&] { return read_level_chain(model); });
    status.set("level_chain", chain ? level_chain_node(*chain) : Node());
    status.set("cables", Node::record()
                             .set("if", file_of(model.if_in_corrections()))
                             .set("lo", file_of(model.lo_in_corrections()))
                             .set("out", file_of(model.xmu_out_corrections())));
    // output_correction is left out altogether when none is loaded, unlike the cables, which
    // appear as null.
    if (const OutputCorrection* correction = model.output_correction())
        status.set("output_correction", correction->filename());
    return status;
}

std::string shown_message(const std::string& message) {
    return without_mark(message);
}

Refusal with_unit_guess(Refusal refusal, const std::string& typed, const Bands& bands) {
    // Only refusals of the output frequency get a guess; every other refusal comes back unchanged.
    if (refusal.field != RequestField::OUTPUT_FREQUENCY) return refusal;
    // The predicate tells unit_guess whether a candidate frequency in hertz falls in some band's
    // output range. With no guess the message stays as it was.
    const auto guess = unit_guess(typed, Unit::Hz, [&bands](double frequency_Hz) {
        return bands.find_band_by_output_frequency(frequency_Hz).has_value();
    });
    if (guess) refusal.message += "; did you mean " + *guess + "?";
    return refusal;
}

// With no suggestion both forms give null. Otherwise JSON keeps the raw number in base units, and
// readable output formats it through suggested_text.
Node refusal_node(const Refusal& refusal, bool json) {
    return Node::record()
        .set("field", to_text(refusal.field))
        .set("message", shown_message(refusal.message))
        .set("suggested",
             json || !refusal.suggested ? Node(refusal.suggested) : Node(suggested_text(refusal)));
}

// lo_generator_power_dBm goes through as_double, and the other fields pass as stored.
// gain_correction is only a label: "factory data" when xmu_gain_dB holds a value, "no gain
// correction" otherwise.
Node plan_node(const OutputPlan& plan) {
    return Node::record()
        .set("band", plan.band)
        .set("gain_state", plan.gain_state)
        .set("frequency_Hz", plan.frequency_Hz)
        .set("level_dBm", plan.power_dBm)
        .set("modulation", plan.mod)
        .set("iq_swap", plan.iq_swap)
        .set("if_input_estimate_dBm", plan.if_input_estimate_dBm)
        .set("band_scpi", plan.band_scpi)
        .set("gain_state_scpi", plan.gain_state_scpi)
        .set("lo_frequency_Hz", plan.lo_frequency_Hz)
        .set("if_frequency_Hz", plan.if_frequency_Hz)
        .set("lo_generator_dBm", plan.lo_generator_power_dBm.as_double())
        .set("if_generator_dBm", plan.if_generator_power_dBm)
        .set("xmu_gain_dB", plan.xmu_gain_dB)
        .set("gain_correction", plan.xmu_gain_dB ? "factory data" : "no gain correction")
        .set("ambient_temp_C", plan.ambient_temp_C);
}

Node levelling_node(const LevellingResult& result) {
    Node steps = Node::list();
    for (const LevellingStep& step : result.steps)
        steps.append(Node::record()
                         .set("if_generator_dBm", step.if_generator_power_dBm)
                         .set("if_offset_dB", step.if_offset_dB)
                         .set("measured_dBm", step.measured_dBm));
    // steps is the count and readings the list, both built from result.steps, so the two always
    // agree. correction_dB is the plan's if_offset_dB.
    return Node::record()
        .set("measured_dBm", result.measured_dBm)
        .set("residual_dB", result.residual_dB)
        .set("steps", static_cast<long long>(result.steps.size()))
        .set("if_generator_dBm", result.plan.if_generator_power_dBm)
        .set("correction_dB", result.plan.if_offset_dB)
        .set("readings", steps);
}

Node factory_data_node(const FactoryCalFile& file) {
    Node node = Node::record();
    node.set("serial_no", file.serial_no());
    node.set("bytes", static_cast<long long>(file.contents().size()));
    // A file that was not split into parts gives null sections, not zero.
    node.set("sections", file.parts() ? Node(file.parts()->size()) : Node());
    node.set("error", file.error());

    const FactoryTables tables = factory_tables(file);
    Node bands = Node::list();
    for (const auto& name : tables.bands->names()) {
        const BandDefinition& band = tables.bands->definition(name);
        std::optional<std::string> scpi;
        // A band whose SCPI name cannot be read is still listed, with scpi null. Its four numbers
        // are read independently, so each can be null on its own.
        try {
            scpi = band.scpi();
        } catch (const std::exception&) {
        }
        bands.append(Node::record()
                         .set("name", name)
                         .set("scpi", scpi)
                         .set("rf_min_GHz", number_of(band, kRfMinFrequencyKey))
                         .set("rf_max_GHz", number_of(band, kRfMaxFrequencyKey))
                         .set("lo_GHz", number_of(band, kLoFrequencyKey))
                         .set("lo_level_dBm", number_of(band, kLoRmsPowerKey)));
    }
    node.set("band_table",
             Node::record().set("source", to_text(tables.source)).set("bands", bands));

    // Gain measurements by band and gain state, in data order, with their temperatures.
    Node gain = Node::list();
    // Measurements are grouped by their pair of band and gain-state SCPI texts. The map finds a
    // group quickly but keeps its keys sorted, so order records each pair at its first appearance
    // to list the groups in data order. For example, records (b,x), (a,x), (b,x) give the b/x
    // group first, with two temperatures in each list, and then a/x.
    if (tables.gain_corrections) {
        std::vector<std::pair<std::string, std::string>> order;
        std::map<std::pair<std::string, std::string>, std::pair<Node, Node>> temperatures;
        for (const MeasurementRecord& r : tables.gain_corrections->gain_measurements()) {
            const auto key = std::make_pair(r.band_scpi, r.gain_state_scpi);
            auto found = temperatures.find(key);
            if (found == temperatures.end()) {
                order.push_back(key);
                found = temperatures.emplace(key, std::make_pair(Node::list(), Node::list())).first;
            }
            // Chamber and ambient temperatures go into parallel lists, one entry per record, so
            // the nth entry of each belongs to the same measurement.
            found->second.first.append(r.chamber_temp_C);
            found->second.second.append(r.xmu_ambient_temp_C);
        }
        for (const auto& key : order)
            gain.append(Node::record()
                            .set("band_scpi", key.first)
                            .set("gain_state", find_gain_state_by_scpi(key.second))
                            .set("gain_state_scpi", key.second)
                            .set("chamber_temps_C", temperatures.at(key).first)
                            .set("xmu_ambient_temps_C", temperatures.at(key).second));
    }
    // Without gain corrections the key is null rather than an empty list.
    node.set("gain_corrections", tables.gain_corrections ? gain : Node());

    // A measurement kind that is absent, or present with a null pointer, gives null; otherwise the
    // node holds its record count.
    auto count = [](const std::optional<SharedMeasurementRecords>& records) -> Node {
        if (!records || !*records) return Node();
        return (*records)->size();
    };
    node.set("measurements", Node::record()
                                 .set("gain", count(file.gain_measurements()))
                                 .set("detector", count(file.detector_measurements()))
                                 .set("if_power", count(file.if_power_measurements()))
                                 .set("lo_power", count(file.lo_power_measurements()))
                                 .set("group_delay", count(file.group_delay_measurements())));
    Node files = Node::list();
    // The paths of the files a save writes, in the order saved_files gives them.
    for (const auto& saved : file.saved_files()) files.append(saved.path());
    node.set("files", files);
    return node;
}

Node s21_node(const TouchstoneFile& cable, const std::vector<double>& frequencies_Hz) {
    Node points = Node::list();
    // Every requested frequency gets a point, and inside marks whether it lies in the file's
    // range. Points outside the range still carry whatever s21_dB returns for them.
    for (const double f : frequencies_Hz)
        points.append(Node::record()
                          .set("frequency_Hz", f)
                          .set("s21_dB", cable.s21_dB(f))
                          .set("inside", cable.contains_frequency(f)));
    return Node::record()
        .set("file", cable.filename())
        .set("ports", cable.network()->ports)
        .set("min_frequency_Hz", cable.min_frequency_Hz())
        .set("max_frequency_Hz", cable.max_frequency_Hz())
        .set("s21", points);
}

}  // namespace cli
