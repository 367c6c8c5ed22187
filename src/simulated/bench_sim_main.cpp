// xmu-bench-sim: the simulated bench (two signal generators and the XMU converter) served over
// TCP on 127.0.0.1, so the program and its tests can use the real TCP links without hardware.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <iostream>
#include <memory>

#include "command_line.h"
#include "errors.h"
#include "instrument/link_log.h"
#include "instrument/transport_factory.h"
#include "number_text.h"
#include "simulated/scpi_message.h"
#include "simulated/simulated_transport.h"
#include "version.h"

namespace {

// Where every message received is noted, one line each: "<instrument> <message>" (the
// instrument "if", "lo" or "xmu"; the message as a link log shows it), flushed at once.
class MessageRecord {
  public:
    bool open(const QString& path) {
        file_.setFileName(path);
        return file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered);
    }
    void note(const char* instrument, const QByteArray& message) {
        if (!file_.isOpen()) return;
        file_.write(QByteArray(instrument) + ' ' + LinkLog::describe(message) + '\n');
        file_.flush();
    }

  private:
    QFile file_;
};

MessageRecord& message_record() {
    static MessageRecord record;
    return record;
}

// How the instruments of one port are served.
struct Service {
    InstrumentKind kind;
    const char* name;     // "if", "lo", "xmu": in the record
    int answer_delay_ms;  // each answer leaves this late after its query came in
    // With kept state, the one instrument every connection reaches (as a real one keeps its
    // settings from one client to the next); otherwise none, and each connection gets a fresh
    // instrument with its start values.
    std::shared_ptr<simulated::Instrument> kept;
};

void serve(QTcpSocket* socket, const Service& service) {
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto instrument =
        service.kept
            ? service.kept
            : std::shared_ptr<simulated::Instrument>(simulated::make_instrument(service.kind));
    instrument->open();
    const char* name = service.name;
    const int answer_delay_ms = service.answer_delay_ms;
    auto splitter = std::make_shared<simulated::MessageSplitter>();
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [=] {
        splitter->append(socket->readAll());
        while (auto message = splitter->next()) {
            message_record().note(name, message->bytes);
            try {
                const QByteArray answer = instrument->handle(*message);
                if (answer.isEmpty()) continue;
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
    QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

QTcpServer* listen(QCoreApplication& app, InstrumentKind kind, const char* name, int port,
                   int answer_delay_ms, bool keep_state) {
    auto* server = new QTcpServer(&app);
    if (!server->listen(QHostAddress::LocalHost, static_cast<quint16>(port))) {
        std::cerr << "xmu-bench-sim: cannot listen on 127.0.0.1:" << port << " for the "
                  << to_text(kind) << ": " << server->errorString().toStdString() << std::endl;
        return nullptr;
    }
    Service service{kind, name, answer_delay_ms, nullptr};
    if (keep_state) service.kept = simulated::make_instrument(kind);
    QObject::connect(server, &QTcpServer::newConnection, server, [server, service] {
        while (QTcpSocket* socket = server->nextPendingConnection()) serve(socket, service);
    });
    return server;
}

[[noreturn]] void usage_error(QCommandLineParser& parser, const QString& message) {
    std::cerr << "xmu-bench-sim: " << message.toStdString() << "\n\n"
              << parser.helpText().toStdString();
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("xmu-bench-sim"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Serves the simulated XMU bench over TCP on 127.0.0.1: the IF and LO signal generators and "
        "the "
        "XMU converter. Prints \"xmu-bench-sim listening on 127.0.0.1: if=<port> lo=<port> "
        "xmu=<port>\".");
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption if_port(QStringLiteral("if-port"),
                                     "TCP port of the IF generator (0: a free port).", "port", "0");
    const QCommandLineOption lo_port(QStringLiteral("lo-port"),
                                     "TCP port of the LO generator (0: a free port).", "port", "0");
    const QCommandLineOption xmu_port(QStringLiteral("xmu-port"),
                                      "TCP port of the converter (0: a free port).", "port", "0");
    const QCommandLineOption serial_no(QStringLiteral("serial-no"),
                                       "Serial number of the converter.", "integer", "101026");
    const QCommandLineOption no_factory_cal(QStringLiteral("no-factory-cal"),
                                            "The converter holds no factory calibration data.");
    const QCommandLineOption factory_cal_file(
        QStringLiteral("factory-cal-file"),
        "File whose bytes become the converter's factory calibration data.", "file");
    const QCommandLineOption ambient(QStringLiteral("ambient-temp-c"),
                                     "Ambient temperature, degrees C.", "real", "25.0");
    const QCommandLineOption input(QStringLiteral("input-temp-c"),
                                   "Input-module temperature, degrees C.", "real", "27.0");
    const QCommandLineOption output(QStringLiteral("output-temp-c"),
                                    "Output-module temperature, degrees C.", "real", "30.0");
    const QCommandLineOption answer_delay(
        QStringLiteral("answer-delay-ms"),
        "Every instrument answers this many milliseconds after the query (as a slow bench).", "ms",
        "0");
    const QCommandLineOption record(
        QStringLiteral("record"),
        "Writes one line per message received to this file: \"<instrument> <message>\" (if, lo "
        "or xmu; the message as the link logs show it).",
        "file");
    const QCommandLineOption keep_state(
        QStringLiteral("keep-state"),
        "Each instrument keeps its settings from one connection to the next, as a real one does "
        "(otherwise every connection gets a fresh instrument with its start values).");
    parser.addOptions({if_port, lo_port, xmu_port, serial_no, no_factory_cal, factory_cal_file,
                       ambient, input, output, answer_delay, record, keep_state});
    if (!parser.parse(app.arguments())) usage_error(parser, parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        std::cout << parser.helpText().toStdString();
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::cout << "xmu-bench-sim " << VERSION << std::endl;
        return 0;
    }

    auto integer = [&](const QCommandLineOption& option, long long low, long long high) {
        const auto value = parse_integer(parser.value(option).toStdString());
        if (!value || *value < low || *value > high)
            usage_error(parser, "--" + option.names().first() + ": '" + parser.value(option) +
                                    "' is not valid");
        return *value;
    };
    auto real = [&](const QCommandLineOption& option) {
        const auto value = parse_double(parser.value(option).toStdString());
        if (!value)
            usage_error(parser, "--" + option.names().first() + ": '" + parser.value(option) +
                                    "' is not a number");
        return *value;
    };

    CommandLineSettings converter;
    converter.serial_no = integer(serial_no, 0, 999999999999LL);
    converter.input_temp_c = real(input);
    converter.output_temp_c = real(output);
    converter.ambient_temp_c = real(ambient);
    converter.no_factory_cal = parser.isSet(no_factory_cal);
    converter.factory_cal_file = parser.value(factory_cal_file).toStdString();
    try {
        set_simulated_converter(converter);
    } catch (const std::exception& e) {
        std::cerr << "xmu-bench-sim: " << e.what() << std::endl;
        return 1;
    }
    if (parser.isSet(record) && !message_record().open(parser.value(record))) {
        std::cerr << "xmu-bench-sim: cannot write '" << parser.value(record).toStdString() << "'"
                  << std::endl;
        return 1;
    }

    const int delay_ms = static_cast<int>(integer(answer_delay, 0, 600000));
    const bool keep = parser.isSet(keep_state);
    QTcpServer* if_server = listen(app, InstrumentKind::Generator, "if",
                                   static_cast<int>(integer(if_port, 0, 65535)), delay_ms, keep);
    QTcpServer* lo_server = listen(app, InstrumentKind::Generator, "lo",
                                   static_cast<int>(integer(lo_port, 0, 65535)), delay_ms, keep);
    QTcpServer* xmu_server = listen(app, InstrumentKind::Converter, "xmu",
                                    static_cast<int>(integer(xmu_port, 0, 65535)), delay_ms, keep);
    if (!if_server || !lo_server || !xmu_server) return 1;

    std::printf("xmu-bench-sim listening on 127.0.0.1: if=%d lo=%d xmu=%d\n",
                int(if_server->serverPort()), int(lo_server->serverPort()),
                int(xmu_server->serverPort()));
    std::fflush(stdout);
    return app.exec();
}
