#include "cli/commands.h"

#include <QDir>
#include <QFileInfo>
#include <cctype>
#include <iostream>
#include <memory>
#include <ostream>
#include <stdexcept>

#include "bench_connection.h"
#include "cli/document.h"
#include "cli/report.h"
#include "errors.h"
#include "factory_cal_file/factory_cal_file.h"
#include "factory_download.h"
#include "instrument/link_log.h"
#include "model.h"
#include "number_text.h"
#include "simulated/recording_transport.h"
#include "simulated/simulated_transport.h"
#include "touchstone_file.h"
#include "user_settings.h"

namespace cli {

namespace {

// A request that a check refused; nothing was set.
struct Refused {
    Refusal refusal;
};

// A failure of the bench: which instrument, at which address, and what went wrong.
struct BenchFailure {
    std::optional<BenchInstrument> instrument;
    std::string address;
    std::string message;  // as the window shows it, or the failure's own text
    std::string kind;     // failure_kind() of what failed underneath, or a name of its own
    std::string reason;   // its text, or ""
};

// A usage problem found only when the command runs (no address to use).
struct UsageProblem {
    std::string message;
};

std::string lower(const char* text) {
    std::string s(text);
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const char* instrument_name(BenchInstrument instrument) {
    switch (instrument) {
        case BenchInstrument::IF:
            return "IF generator";
        case BenchInstrument::LO:
            return "LO generator";
        case BenchInstrument::XMU:
            return "XMU converter";
    }
    return "";
}

// The bench as one command sees it: its addresses, the model, and the instrument each address
// belongs to.
class Bench {
  public:
    explicit Bench(const Invocation& in) : in_(in) {}

    // Resolves the addresses, prepares the simulated instruments and the cable corrections,
    // then connects by the window's rule. Throws UsageProblem, BenchFailure or std::exception.
    Model& connect() {
        const UserSettings remembered;  // read only: never saved here
        if_ = resolve(in_.if_address, remembered.if_ip_address(), BenchInstrument::IF);
        lo_ = resolve(in_.lo_address, remembered.lo_ip_address(), BenchInstrument::LO);
        xmu_ = resolve(in_.xmu_address, remembered.xmu_ip_address(), BenchInstrument::XMU);
        if (in_.debug.debug) install_simulated_bench(in_.debug);
        model_ = std::make_unique<Model>(if_.port, lo_.port, xmu_.port);
        model_->set_connect_trace(false);
        load_cables(*model_, in_);
        if (const auto failure = connect_bench(*model_, {if_.host, lo_.host, xmu_.host})) {
            using Cause = ConnectFailure::Cause;
            const std::string kind = failure->cause == Cause::ADDRESS  ? "InvalidAddress"
                                     : failure->cause == Cause::ANSWER ? "WrongInstrument"
                                                                       : failure->kind;
            throw BenchFailure{failure->instrument, address(failure->instrument).text(),
                               failure->message, kind, failure->reason};
        }
        return *model_;
    }

    const InstrumentAddress& address(BenchInstrument instrument) const {
        return instrument == BenchInstrument::IF   ? if_
               : instrument == BenchInstrument::LO ? lo_
                                                   : xmu_;
    }

    // The instrument whose address a failure's text names ("127.0.0.1:5026: no answer ...").
    std::optional<BenchInstrument> named_in(const std::string& text) const {
        if (!model_) return std::nullopt;
        for (const auto instrument :
             {BenchInstrument::IF, BenchInstrument::LO, BenchInstrument::XMU}) {
            const auto& a = address(instrument);
            if (text.find(a.host + ":" + std::to_string(a.port)) != std::string::npos)
                return instrument;
        }
        return std::nullopt;
    }

    static void load_cables(Model& model, const Invocation& in) {
        struct Cable {
            const std::optional<std::string>& file;
            bool (Model::*load)(const std::string&);
            const TouchstoneFile* (Model::*correction)() const;
        };
        for (const Cable& cable :
             {Cable{in.if_cable, &Model::load_if_in_corrections, &Model::if_in_corrections},
              Cable{in.lo_cable, &Model::load_lo_in_corrections, &Model::lo_in_corrections},
              Cable{in.out_cable, &Model::load_xmu_out_corrections, &Model::xmu_out_corrections}}) {
            if (!cable.file) continue;
            if (!(model.*cable.load)(*cable.file))
                throw TouchstoneError(
                    model.last_correction_error().value_or("cannot load '" + *cable.file + "'"));
            const TouchstoneFile* loaded = (model.*cable.correction)();
            if (const auto warning = loaded ? loaded->s21_warning() : std::nullopt)
                std::cerr << "xmu-ctl: warning: " << *cable.file << ": " << *warning << std::endl;
        }
    }

  private:
    InstrumentAddress resolve(const std::optional<InstrumentAddress>& given,
                              const std::optional<std::string>& remembered,
                              BenchInstrument instrument) const {
        if (given) return *given;
        if (remembered && !remembered->empty()) return InstrumentAddress{*remembered, kDefaultPort};
        const std::string name = lower(to_text(instrument));
        // The simulated bench answers at any address.
        if (in_.debug.debug) return InstrumentAddress{name, kDefaultPort};
        throw UsageProblem{std::string("no address for the ") + instrument_name(instrument) +
                           ": give --" + name + " HOST (the window remembers none)"};
    }

    const Invocation& in_;
    InstrumentAddress if_, lo_, xmu_;
    std::unique_ptr<Model> model_;
};

void refuse_if(const std::optional<Refusal>& refusal) {
    if (refusal) throw Refused{*refusal};
}

// "Output Control"'s Apply, for apply and its dry run alike: the output off, or the request
// checked and, when the checks pass, sent. Gives the refusal; nothing is sent then.
std::optional<Refusal> request_output(Model& model, const Invocation& in, Node& doc) {
    if (in.rf_off) {
        switch_output_off(model);
        doc.set("rf_off", true);
        return std::nullopt;
    }
    const OutputVerdict verdict = plan_output(model, in.output);
    if (const auto* refusal = std::get_if<Refusal>(&verdict)) return *refusal;
    const auto& plan = std::get<OutputPlan>(verdict);
    apply_output(model, plan);
    doc.set("plan", plan_node(plan));
    return std::nullopt;
}

// The work of each command that drives the bench; the status is read back afterwards.
void do_bench_work(const Invocation& in, Bench& bench, Model& model, Node& doc) {
    switch (in.command) {
        case Command::STATUS:
            break;
        case Command::APPLY:
            refuse_if(request_output(model, in, doc));
            break;
        case Command::IF:
            if (in.rf_off) {
                switch_if_off(model);
                doc.set("rf_off", true);
            } else {
                refuse_if(check_if_request(in.if_request));
                apply_if(model, in.if_request);
            }
            break;
        case Command::LO:
            if (in.rf_off) {
                switch_lo_off(model);
                doc.set("rf_off", true);
            } else {
                refuse_if(check_lo_request(in.lo_request));
                apply_lo(model, in.lo_request);
            }
            break;
        case Command::BAND:
            refuse_if(check_band(model, in.output.band));
            apply_band(model, in.output.band, in.output.gain_state);
            break;
        case Command::PRESET:
            if (in.preset_target == PresetTarget::IF)
                model.preset_if();
            else if (in.preset_target == PresetTarget::LO)
                model.preset_lo();
            else
                model.preset_xmu();
            break;
        case Command::CARRIER_LEAKAGE:
            if (!model.if_adjust_iq_modulator_current_frequency())
                throw BenchFailure{BenchInstrument::IF, bench.address(BenchInstrument::IF).text(),
                                   "the IF generator reports that the carrier leakage adjustment "
                                   "failed",
                                   "AdjustmentFailed", ""};
            doc.set("adjusted", true);
            break;
        case Command::DOWNLOAD_CAL: {
            const QString folder =
                QDir(QString::fromStdString(in.path))
                    .filePath(QString::fromStdString(factory_data_folder_name(model)));
            std::vector<std::string> written;
            doc.set("folder", folder.toStdString());
            if (const auto error = download_factory_data(model, folder, &written))
                throw std::runtime_error(shown_message(*error, false) + " (folder '" +
                                         folder.toStdString() + "')");
            Node files = Node::list();
            for (const auto& file : written) files.append(file);
            doc.set("files", files);
            break;
        }
        case Command::PLAN:
        case Command::CAL:
        case Command::S21:
            break;
    }
}

// The dry run: the same checks and sends against a simulated converter made from the factory
// data file, every message recorded.
void plan(const Invocation& in, Node& doc) {
    CommandLineSettings converter = in.debug;
    converter.no_factory_cal = false;
    converter.factory_cal_file = in.path;
    set_simulated_converter(converter);
    const RecordedSimulatedBench recorded;
    Model model;
    model.set_connect_trace(false);
    Bench::load_cables(model, in);
    if (const auto failure = connect_bench(model, {"if", "lo", "xmu"}))
        throw std::runtime_error("the simulated bench does not connect: " +
                                 shown_message(failure->message, false) + " " + failure->reason);
    recorded.record()->clear();

    doc.set("verdict", "applied");  // first in the document, as the outcome reads
    const std::optional<Refusal> refusal = request_output(model, in, doc);
    if (refusal) doc.set("verdict", "refused");
    // "<instrument> <message>", as xmu-bench-sim --record writes what it receives.
    Node messages = Node::list();
    for (const std::string& line : recorded.record()->sent_messages()) {
        const auto colon = line.find(": ");
        messages.append(
            line.substr(0, colon) + " " +
            LinkLog::describe(QByteArray::fromStdString(line.substr(colon + 2))).toStdString());
    }
    doc.set("messages", messages);
    model.disconnect_all();
    if (refusal) throw Refused{*refusal};
}

void cal(const Invocation& in, Node& doc) {
    const FactoryCalFile file(in.debug.serial_no, read_factory_cal_file(in.path));
    doc.set("file", in.path);
    const Node summary = factory_data_node(file);
    for (const auto& [key, value] : summary.fields()) doc.set(key, value);
}

void s21(const Invocation& in, Node& doc) {
    TouchstoneFile cable;
    if (!cable.load_from_file(in.path))
        throw TouchstoneError(cable.last_error().value_or("cannot load '" + in.path + "'"));
    const Node points = s21_node(cable, in.frequencies_Hz);
    for (const auto& [key, value] : points.fields()) doc.set(key, value);
}

Node error_node(const std::string& kind, const std::optional<BenchInstrument>& instrument,
                const std::string& address, const std::string& message, const std::string& reason) {
    return Node::record()
        .set("kind", kind)
        .set("instrument", instrument ? Node(lower(to_text(*instrument))) : Node())
        .set("address", instrument ? Node(address) : Node())
        .set("message", message)
        .set("reason", reason.empty() ? Node() : Node(reason));
}

}  // namespace

int run(const Invocation& in, std::ostream& out, std::ostream& err) {
    if (in.trace)
        LinkLog::set_trace_sink([&err](const QByteArray& line) {
            err << line.toStdString() << '\n' << std::flush;
        });

    Node doc = Node::record();
    doc.set("command", to_text(in.command));
    doc.set("result", "done");
    int status = 0;
    Bench bench(in);
    try {
        switch (in.command) {
            case Command::PLAN:
                plan(in, doc);
                break;
            case Command::CAL:
                cal(in, doc);
                break;
            case Command::S21:
                s21(in, doc);
                break;
            default: {
                if (in.command == Command::DOWNLOAD_CAL &&
                    !QFileInfo(QString::fromStdString(in.path)).isDir())
                    throw std::runtime_error("'" + in.path + "' is not a folder");
                Model& model = bench.connect();
                do_bench_work(in, bench, model, doc);
                if (in.command != Command::DOWNLOAD_CAL) doc.set("status", status_node(model));
                model.disconnect_all();
            }
        }
    } catch (const UsageProblem& problem) {
        err << "xmu-ctl: " << problem.message << std::endl;
        LinkLog::set_trace_sink(nullptr);
        return 2;
    } catch (const Refused& refused) {
        status = 3;
        doc.set("result", "refused");
        doc.set("refusal", refusal_node(refused.refusal, in.json));
        err << "xmu-ctl: refused: " << shown_message(refused.refusal.message, false);
        if (refused.refusal.suggested)
            err << " (suggested: " << number_text(*refused.refusal.suggested) << ")";
        err << std::endl;
    } catch (const BenchFailure& f) {
        status = 4;
        doc.set("result", "failed");
        doc.set("error", error_node(f.kind, f.instrument, f.address,
                                    shown_message(f.message, in.json), f.reason));
        err << "xmu-ctl: ";
        if (f.instrument) err << instrument_name(*f.instrument) << " at " << f.address << ": ";
        err << shown_message(f.message, false);
        if (!f.reason.empty()) err << ": " << f.kind << ": " << f.reason;
        err << std::endl;
    } catch (const std::exception& e) {
        const bool instrument_failure = dynamic_cast<const InstrumentError*>(&e) != nullptr;
        status = instrument_failure ? 4 : 1;
        const auto instrument = instrument_failure ? bench.named_in(e.what()) : std::nullopt;
        const std::string address = instrument ? bench.address(*instrument).text() : "";
        doc.set("result", "failed");
        doc.set("error", error_node(failure_kind(e), instrument, address, e.what(), ""));
        err << "xmu-ctl: ";
        if (instrument) err << instrument_name(*instrument) << " at " << address << ": ";
        err << failure_kind(e) << ": " << e.what() << std::endl;
    }
    LinkLog::set_trace_sink(nullptr);

    if (in.json)
        out << json_text(doc) << std::flush;
    else if (status == 0 || status == 3)
        out << readable_text(doc) << std::flush;
    return status;
}

}  // namespace cli
