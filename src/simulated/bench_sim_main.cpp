// xmu-bench-sim: the simulated bench (two signal generators and the XMU converter) served over
// TCP on 127.0.0.1, so the program and its tests can use the real TCP links without hardware.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "errors.h"
#include "instrument/link_log.h"
#include "number_text.h"
#include "simulated/scpi_message.h"
#include "simulated/scpi_parser.h"
#include "simulated/sim_generator.h"
#include "simulated/sim_sensor.h"
#include "simulated/sim_xmu.h"
#include "touchstone_file.h"
#include "version.h"

namespace {

// Where every message received is noted, one line each: "<instrument> <message>" (the
// instrument "if", "lo" or "xmu"; the message as a link log shows it), flushed at once.
class MessageRecord {
  public:
    // Opens the record file for writing, emptying any earlier content. It returns false when the
    // file cannot be opened, and main then stops with status 1.
    bool open(const QString& path) {
        file_.setFileName(path);
        return file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    }
    // Does nothing unless open() succeeded, so without --record every message goes unnoted.
    // Flushing after each line puts the line in the file before the next message is handled, so a
    // reader of the file sees each message as soon as it is received.
    void note(const char* instrument, const QByteArray& message) {
        if (!file_.isOpen()) return;
        file_.write(QByteArray(instrument) + ' ' + LinkLog::describe(message) + '\n');
        file_.flush();
    }

  private:
    QFile file_;
};

// A function-local static, built on first use. Every connection of every service writes through
// this one record.
MessageRecord& message_record() {
    static MessageRecord record;
    return record;
}

// How the instruments of one port are served.
struct Service {
    const char* name;     // "if", "lo", "xmu": in the record
    const char* title;    // "IF generator": in messages
    int answer_delay_ms;  // each answer leaves this late after its query came in
    // A fresh instrument with its start values, its ranges and the conduct of a real one.
    std::function<std::shared_ptr<simulated::Instrument>()> make;
    // The one instrument every connection reaches, as a real one keeps its settings from one
    // client to the next; none with --fresh-state, where each connection gets a fresh one.
    std::shared_ptr<simulated::Instrument> kept;
    // The instrument the latest connection reached (what the sensor's reading follows).
    std::shared_ptr<std::shared_ptr<simulated::Instrument>> latest =
        std::make_shared<std::shared_ptr<simulated::Instrument>>();
};

// Ties one accepted connection to an instrument. It uses the kept one, or makes a fresh one when
// there is none (--fresh-state). It publishes that instrument as the latest for the sensor and
// opens it on every connection. It then feeds the incoming bytes through a splitter of this
// connection's own, so partial and joined messages both come out whole.
void serve(QTcpSocket* socket, const Service& service) {
    // Turns off Nagle's algorithm, so short answers leave at once instead of waiting to be
    // coalesced.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto instrument = service.kept ? service.kept : service.make();
    *service.latest = instrument;
    instrument->open();
    const char* name = service.name;
    const int answer_delay_ms = service.answer_delay_ms;
    auto splitter = std::make_shared<simulated::MessageSplitter>();
    // The lambda copies the instrument and splitter shared pointers, which keeps both alive as
    // long as the connection is. The socket is the context object, so the slot goes away when the
    // socket is deleted.
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [=] {
        splitter->append(socket->readAll());
        // Drains every complete message now buffered; an unfinished tail stays in the splitter
        // until more bytes arrive.
        while (auto message = splitter->next()) {
            message_record().note(name, message->bytes);
            try {
                const QByteArray answer = instrument->handle(*message);
                // An empty answer means the message asked nothing back, so nothing is written or
                // scheduled.
                if (answer.isEmpty()) continue;
                // With a delay, the answer is written later from a single-shot timer. The timer
                // has the socket as context, so an answer still pending when the socket is deleted
                // is dropped.
                if (answer_delay_ms > 0)
                    QTimer::singleShot(answer_delay_ms, socket,
                                       [socket, answer] { socket->write(answer); });
                else
                    socket->write(answer);
            } catch (const std::exception&) {
                // Never while open; nothing to answer.
            }
        }
    });
    // Deletes the socket once the peer disconnects, and with it the slot above and its references
    // to the instrument and splitter.
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

// Starts a server for one service on 127.0.0.1. Port 0 lets the system pick a free port, read back
// later with serverPort(). On failure it prints the reason and returns nullptr. The Service
// arrives by value, but its latest slot is a shared pointer, so the caller's copy in main sees
// every update made here and in serve().
QTcpServer* listen(QCoreApplication& app, int port, Service service, bool fresh_state) {
    auto* server = new QTcpServer(&app);
    if (!server->listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
        std::cerr << "xmu-bench-sim: cannot listen on 127.0.0.1:" << port << " for the "
                  << service.title << ": " << server->errorString().toStdString() << std::endl;
        return nullptr;
    }
    // Without --fresh-state the one instrument is made at start. Setting latest now gives the
    // sensor an instrument to follow before any client connects.
    if (!fresh_state) {
        service.kept = service.make();
        *service.latest = service.kept;
    }
    // One newConnection signal can stand for several waiting clients, so the loop takes all of
    // them.
    QObject::connect(server, &QTcpServer::newConnection, server, [server, service] {
        while (QTcpSocket* socket = server->nextPendingConnection()) serve(socket, service);
    });
    return server;
}

// The options, in the order the help lists them.
struct Options {
    // Help and version are added to the parser directly and are not in listed(), so usage() prints
    // their lines in its own way.
    QCommandLineOption help{{"h", "help"}, "Displays help on commandline options."};
    QCommandLineOption version{{"v", "version"}, "Displays version information."};
    // The port options default to "0", so without them each instrument gets a free port, reported
    // on the listening line.
    QCommandLineOption if_port{"if-port", "TCP port of the IF generator (0: a free port).",
                               "integer", "0"};
    QCommandLineOption lo_port{"lo-port", "TCP port of the LO generator (0: a free port).",
                               "integer", "0"};
    QCommandLineOption xmu_port{"xmu-port", "TCP port of the XMU converter (0: a free port).",
                                "integer", "0"};
    // Each range default is the text the range lambda in main parses, so a default is checked
    // exactly like a typed value.
    QCommandLineOption if_frequency_range{
        "if-frequency-range",
        "Frequencies the IF generator takes, lowest and highest; others are refused.", "min,max",
        "100kHz,40GHz"};
    QCommandLineOption if_level_range{"if-level-range",
                                      "Levels the IF generator takes, lowest and highest, in dBm.",
                                      "min,max", "-130,30"};
    QCommandLineOption lo_frequency_range{
        "lo-frequency-range",
        "Frequencies the LO generator takes, lowest and highest; others are refused.", "min,max",
        "100kHz,40GHz"};
    QCommandLineOption lo_level_range{"lo-level-range",
                                      "Levels the LO generator takes, lowest and highest, in dBm.",
                                      "min,max", "-130,30"};
    QCommandLineOption bands{"bands",
                             "Bands the converter takes (gain states: HI and LO); others are "
                             "refused.",
                             "list", "BAND1,BAND2,BAND3,BAND4,BAND5,BAND6"};
    QCommandLineOption serial_no{"serial-no", "Serial number of the converter.", "integer",
                                 "101026"};
    QCommandLineOption no_factory_cal{"no-factory-cal",
                                      "The converter holds no factory calibration data."};
    QCommandLineOption factory_cal_file{
        "factory-cal-file", "File whose bytes become the converter's factory calibration data.",
        "file"};
    QCommandLineOption ambient{"ambient-temp-c", "Ambient temperature, degrees C.", "real", "25.0"};
    QCommandLineOption input{"input-temp-c", "Input-module temperature, degrees C.", "real",
                             "27.0"};
    QCommandLineOption output{"output-temp-c", "Output-module temperature, degrees C.", "real",
                              "30.0"};
    QCommandLineOption answer_delay{
        "answer-delay-ms",
        "Every instrument answers this many milliseconds after the query (as a slow bench).", "ms",
        "0"};
    // This option has no default, so main uses isSet() on it to decide whether a sensor exists at
    // all.
    QCommandLineOption sensor_port{
        "sensor-port",
        "Adds a power sensor on the converter's output, on this TCP port (0: a free port).",
        "integer"};
    QCommandLineOption gain_error{"gain-error-db",
                                  "The converter's true gain strays from its factory data by a "
                                  "smooth ripple over frequency of this peak, in dB.",
                                  "real", "0"};
    QCommandLineOption gain_drift{"gain-drift-db-per-c",
                                  "The converter's true gain drifts by this much for each degree "
                                  "of ambient temperature above 25 °C, in dB.",
                                  "real", "0"};
    QCommandLineOption output_cable{
        "output-cable", "Touchstone file of the cable between the converter and the sensor.",
        "file.s2p"};
    QCommandLineOption sensor_noise{
        "sensor-noise-db", "Standard deviation of the sensor's readings, in dB.", "real", "0"};
    QCommandLineOption record{"record",
                              "Writes one line per message received to this file: "
                              "\"<instrument> <message>\" (if, lo or xmu; the message as the "
                              "link logs show it).",
                              "file"};
    QCommandLineOption fresh_state{
        "fresh-state",
        "Every connection gets a fresh instrument with its start values (otherwise each "
        "instrument keeps its settings from one connection to the next, as a real one does)."};
    // Only registered so that old command lines still parse. main never reads it, because keeping
    // state already happens whenever --fresh-state is absent.
    QCommandLineOption keep_state{"keep-state",
                                  "Accepted for older scripts; keeping the settings is the rule."};

    // Every option but --help and --version, which option_lines() lists itself.
    QList<QCommandLineOption> listed() const {
        // The order here is the order of the help text.
        return {if_port,
                lo_port,
                xmu_port,
                if_frequency_range,
                if_level_range,
                lo_frequency_range,
                lo_level_range,
                bands,
                serial_no,
                no_factory_cal,
                factory_cal_file,
                ambient,
                input,
                output,
                answer_delay,
                sensor_port,
                gain_error,
                gain_drift,
                output_cable,
                sensor_noise,
                record,
                fresh_state,
                keep_state};
    }
};

const char* const description =
    "Serves the simulated XMU bench over TCP on 127.0.0.1: the IF and LO signal generators and\n"
    "the XMU converter, each on a port of its own. Once listening, it prints\n"
    "\"xmu-bench-sim listening on 127.0.0.1: if=<port> lo=<port> xmu=<port>\" (and\n"
    "\" sensor=<port>\" with a sensor). The sensor reads what the simulated instruments make:\n"
    "the IF level through the converter's true gain and the output cable, -70 dBm with RF off.\n"
    "The instruments understand SCPI as scripts write it: long and short forms in any case,\n"
    "optional nodes, \";\" compound messages, units with SI prefixes, ON|OFF|1|0, MIN|MAX,\n"
    "the IEEE 488.2 common commands and SYSTem:ERRor[:NEXT]?.\n";

// The help text: usage line, description, then the listed options formatted by option_lines().
QString usage(const Options& o) {
    return QStringLiteral("Usage: xmu-bench-sim [options]\n") + QString::fromLatin1(description) +
           QStringLiteral("\nOptions:\n") + option_lines(o.listed());
}

// Prints the full usage before the error to stderr, then exits with status 2, so none of main's
// later steps run after a bad argument.
[[noreturn]] void usage_error(const Options& o, const QString& message) {
    std::cerr << usage(o).toStdString() << "xmu-bench-sim: error: " << message.toStdString()
              << std::endl;
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("xmu-bench-sim"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(VERSION));
    const Options o;
    QCommandLineParser parser;
    parser.addOption(o.help);
    parser.addOption(o.version);
    parser.addOptions(o.listed());
    // Fails on an unknown option or a missing option value; parser.errorText() says which.
    if (!parser.parse(app.arguments())) usage_error(o, parser.errorText());
    if (parser.isSet(o.help)) {
        std::cout << usage(o).toStdString();
        return 0;
    }
    if (parser.isSet(o.version)) {
        std::cout << "xmu-bench-sim " << VERSION << std::endl;
        return 0;
    }
    // The simulator takes options only, so any bare word is an error.
    if (!parser.positionalArguments().isEmpty())
        usage_error(o, "unrecognized arguments: " + parser.positionalArguments().join(' '));

    // Never returns, because usage_error exits. The lambdas below can therefore dereference their
    // optionals after calling it. Example: "--if-port abc" reports "argument --if-port: invalid
    // int value: 'abc'".
    auto invalid = [&](const QCommandLineOption& option, const char* kind) {
        usage_error(o, QStringLiteral("argument --%1: invalid %2 value: '%3'")
                           .arg(option.names().first(), QLatin1String(kind), parser.value(option)));
    };
    // The bounds are inclusive. For a port, "65535" passes and "70000" or "-1" ends the program
    // through invalid().
    auto integer = [&](const QCommandLineOption& option, long long low, long long high) {
        const auto value = parse_integer(parser.value(option).toStdString());
        if (!value || *value < low || *value > high) invalid(option, "int");
        return *value;
    };
    // Rejects infinities and NaN as well as text that is no number.
    auto real = [&](const QCommandLineOption& option) {
        const auto value = parse_double(parser.value(option).toStdString());
        if (!value || !std::isfinite(*value)) invalid(option, "float");
        return *value;
    };
    // "min,max", each a number with an optional unit ("100kHz,40GHz").
    auto range = [&](const QCommandLineOption& option, simulated::ScpiUnit unit) {
        // Splitting on ',' must give exactly two ends. Too few or too many are sent down the same
        // ScpiError path as an unreadable number, so every fault gives the one "range" message.
        const QStringList ends = parser.value(option).split(QLatin1Char(','));
        simulated::Range r;
        try {
            if (ends.size() != 2) throw simulated::ScpiError(-104, "");
            r.min = simulated::numeric_value(ends[0].toStdString(), unit, std::nullopt);
            r.max = simulated::numeric_value(ends[1].toStdString(), unit, std::nullopt);
        } catch (const simulated::ScpiError&) {
            invalid(option, "range");
        }
        // An equal pair such as "1GHz,1GHz" is allowed and admits one value only; a reversed pair
        // is refused.
        if (r.min > r.max) invalid(option, "range");
        return r;
    };

    // Collected here and applied by set_simulated_converter() below, before any server exists.
    CommandLineSettings converter;
    converter.serial_no = integer(o.serial_no, 0, 999999999999LL);
    converter.input_temp_c = real(o.input);
    converter.output_temp_c = real(o.output);
    converter.ambient_temp_c = real(o.ambient);
    converter.no_factory_cal = parser.isSet(o.no_factory_cal);
    converter.factory_cal_file = parser.value(o.factory_cal_file).toStdString();
    const simulated::Range if_frequency = range(o.if_frequency_range, simulated::ScpiUnit::hertz);
    const simulated::Range if_level = range(o.if_level_range, simulated::ScpiUnit::dBm);
    const simulated::Range lo_frequency = range(o.lo_frequency_range, simulated::ScpiUnit::hertz);
    const simulated::Range lo_level = range(o.lo_level_range, simulated::ScpiUnit::dBm);
    std::vector<std::string> bands;
    // Each name is trimmed, so "BAND1, BAND2" works. An empty piece ("BAND1,,BAND2", or a trailing
    // comma) is refused.
    for (const QString& band : parser.value(o.bands).split(QLatin1Char(','))) {
        const std::string name(trim(band.toStdString()));
        if (name.empty()) invalid(o.bands, "list");
        bands.push_back(name);
    }
    // The answer delay is limited to 0 through 600000 ms and is shared by all services, the
    // sensor's included.
    const int delay_ms = static_cast<int>(integer(o.answer_delay, 0, 600000));
    const int if_port = static_cast<int>(integer(o.if_port, 0, 65535));
    const int lo_port = static_cast<int>(integer(o.lo_port, 0, 65535));
    const int xmu_port = static_cast<int>(integer(o.xmu_port, 0, 65535));
    const bool fresh = parser.isSet(o.fresh_state);
    // The 0 is used only when no sensor is asked for; the sensor server is then never started.
    const int sensor_port =
        parser.isSet(o.sensor_port) ? static_cast<int>(integer(o.sensor_port, 0, 65535)) : 0;
    simulated::OutputDeviation deviation;
    deviation.gain_error_dB = real(o.gain_error);
    deviation.gain_drift_dB_per_C = real(o.gain_drift);
    deviation.sensor_noise_dB = real(o.sensor_noise);
    // The noise is a standard deviation, so negative values are refused; 10 dB is the upper limit
    // this accepts.
    if (deviation.sensor_noise_dB < 0.0 || deviation.sensor_noise_dB > 10.0)
        invalid(o.sensor_noise, "float");
    // The cable file is loaded once and shared through the deviation with the bench output. A file
    // that does not load ends the program with status 1 and the reader's own error when it gives
    // one.
    if (parser.isSet(o.output_cable)) {
        auto cable = std::make_shared<TouchstoneFile>();
        if (!cable->load_from_file(parser.value(o.output_cable).toStdString())) {
            std::cerr << "xmu-bench-sim: "
                      << cable->last_error().value_or("cannot load the output cable") << std::endl;
            return 1;
        }
        deviation.output_cable = std::move(cable);
    }

    try {
        // Any exception from applying the converter settings ends the program with status 1 before
        // anything listens.
        set_simulated_converter(converter);
    } catch (const std::exception& e) {
        std::cerr << "xmu-bench-sim: " << e.what() << std::endl;
        return 1;
    }
    // The record is opened only when asked for and before any server starts, so no message can
    // arrive before it is ready.
    if (parser.isSet(o.record) && !message_record().open(parser.value(o.record))) {
        std::cerr << "xmu-bench-sim: cannot write '" << parser.value(o.record).toStdString() << "'"
                  << std::endl;
        return 1;
    }

    // Builds a maker for one generator. The maker copies the two ranges, so each call gives a new
    // generator with the same limits, either once for the kept instrument or once per connection.
    auto generator = [](simulated::Range frequency, simulated::Range level) {
        return [frequency, level]() -> std::shared_ptr<simulated::Instrument> {
            auto g = std::make_shared<simulated::Generator>();
            g->set_resets_on_rst(true);
            g->set_frequency_range_Hz(frequency);
            g->set_level_range_dBm(level);
            return g;
        };
    };
    // The band list is copied into the maker, and every converter gets the same bands and the two
    // gain states HI and LO.
    auto converter_instrument = [bands]() -> std::shared_ptr<simulated::Instrument> {
        auto x = std::make_shared<simulated::XMU>();
        x->set_resets_on_rst(true);
        x->set_bands(bands);
        x->set_gain_states(std::vector<std::string>{"HI", "LO"});
        return x;
    };
    // The kept member starts empty; listen() fills it in its own copy. Each Service gets its own
    // latest slot from the member default.
    Service if_service{"if", "IF generator", delay_ms, generator(if_frequency, if_level), nullptr};
    Service lo_service{"lo", "LO generator", delay_ms, generator(lo_frequency, lo_level), nullptr};
    Service xmu_service{"xmu", "XMU converter", delay_ms, converter_instrument, nullptr};
    QTcpServer* if_server = listen(app, if_port, if_service, fresh);
    QTcpServer* lo_server = listen(app, lo_port, lo_service, fresh);
    QTcpServer* xmu_server = listen(app, xmu_port, xmu_service, fresh);
    // All three servers must be listening; listen() has already printed why one could not, and the
    // program ends with status 1.
    if (!if_server || !lo_server || !xmu_server) return 1;
    QTcpServer* sensor_server = nullptr;
    if (parser.isSet(o.sensor_port)) {
        // The maker copies the service's shared slot rather than an instrument, so the bench
        // output always reaches whichever instrument the latest connection used. When the slot is
        // still empty the cast gives an empty pointer.
        const auto latest_generator = [](const Service& service) {
            return [latest = service.latest]() {
                return std::dynamic_pointer_cast<const simulated::Generator>(*latest);
            };
        };
        const auto latest_xmu = [latest = xmu_service.latest]() {
            return std::dynamic_pointer_cast<const simulated::XMU>(*latest);
        };
        // One bench output is shared by every sensor instance, reading the IF and LO generators,
        // the converter and the deviation.
        auto output = std::make_shared<simulated::BenchOutput>(
            latest_generator(if_service), latest_generator(lo_service), latest_xmu, deviation);
        // Notes from this service are recorded under the name "sensor". With --fresh-state each
        // sensor connection gets a new sensor that still reads the same bench output.
        Service sensor_service{"sensor", "power sensor", delay_ms,
                               [output]() -> std::shared_ptr<simulated::Instrument> {
                                   auto sensor = std::make_shared<simulated::Sensor>(output);
                                   sensor->set_resets_on_rst(true);
                                   return sensor;
                               },
                               nullptr};
        sensor_server = listen(app, sensor_port, sensor_service, fresh);
        if (!sensor_server) return 1;
    }

    std::string sensor_text;
    // The sensor's part of the line appears only when a sensor server was started.
    if (sensor_server) sensor_text = " sensor=" + std::to_string(sensor_server->serverPort());
    // Reports the ports actually bound, which differ from the options when 0 asked for a free one.
    std::printf("xmu-bench-sim listening on 127.0.0.1: if=%d lo=%d xmu=%d%s\n",
                int(if_server->serverPort()), int(lo_server->serverPort()),
                int(xmu_server->serverPort()), sensor_text.c_str());
    // Standard output to a pipe may be buffered, so the flush lets a parent process waiting on
    // this line read it at once.
    std::fflush(stdout);
    // Runs the event loop, which handles every connection, message and delayed answer until the
    // process is stopped.
    return app.exec();
}
