// Faults injected at every exchange of every xmu-ctl action, over real TCP: a proxy between
// xmu-ctl and xmu-bench-sim closes the link after a message, goes silent from it, answers it
// with garbage or too late, or Ctrl-C comes as it arrives. Whatever happens, the bench must
// end in the state xmu-ctl reports: each generator in the planned state read back (the command
// done), or read back off, or named as not confirmed or unknown. The simulator itself, asked
// directly, is the witness. The actions that read the power sensor (levelling, measuring,
// filling a correction) have it faulted as well: a sensor that fails is named, leaves both
// generators read back off, and takes no measurement already made with it.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <csignal>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "generator.h"
#include "number_text.h"
#include "support/fault_bench.h"
#include "support/qt_app.h"
#include "support/temp_home.h"

namespace {

// Short answer time-outs keep the matrix fast; a late answer comes well after one.
enum class Injected { CLOSE_AFTER, SILENT, GARBAGE, LATE, SIGINT_AT };

const char* to_text(Injected fault) {
    switch (fault) {
        case Injected::CLOSE_AFTER:
            return "closes after";
        case Injected::SILENT:
            return "silent from";
        case Injected::GARBAGE:
            return "garbage at";
        case Injected::LATE:
            return "late answer to";
        case Injected::SIGINT_AT:
            return "Ctrl-C at";
    }
    return "";
}

// One action as xmu-ctl runs it: its arguments (without the addresses), or the lines of a
// session.
struct MatrixAction {
    const char* name;
    QStringList arguments;
    QStringList session;  // not empty: "run" with these lines
    // Only the connection's own exchanges are faulted (the "connect" action); the others fault
    // what comes after it.
    bool connect_only = false;
    // The action reads the power sensor: --sensor is given (through its proxy).
    bool sensor = false;
    // The output lists each point with its measurement; none measured may be lost.
    bool keeps_measurements = false;
    // A long action keeps its time with every n-th kind of fault at each exchange, the kinds
    // taken in turn: each exchange is still faulted, and each kind hits every n-th exchange.
    std::size_t kinds_stride = 1;
};

using RfStates = FaultBench::RfStates;

// What one run gave.
struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
    std::vector<QJsonObject> documents;
    // The messages as they came, numbered: writes to two instruments may reach their proxies
    // in either order, so the message a fault hit may differ from the clean run's of its number.
    std::vector<ProxiedMessage> messages;

    std::optional<ProxiedMessage> message(std::size_t k) const {
        if (k == 0 || k > messages.size()) return std::nullopt;
        return messages[k - 1];
    }
};

// A Ctrl-C that comes while no command runs must not end the test program: while the matrix
// runs, SIGINT only sets a flag (xmu-ctl's own handler takes over while it runs, and gives it
// back).
volatile std::sig_atomic_t g_stray_interrupt = 0;
extern "C" void on_stray_interrupt(int) {
    g_stray_interrupt = 1;
}

class FaultMatrix : public ::testing::TestWithParam<MatrixAction> {
  protected:
    static void SetUpTestSuite() {
        ensure_core_application();
        std::signal(SIGINT, on_stray_interrupt);
        bench_ = new FaultBench();
    }
    static void TearDownTestSuite() {
        std::cout << "[ matrix ] " << total_cases_ << " cases in all" << std::endl;
        delete bench_;
        std::signal(SIGINT, SIG_DFL);
    }

    QStringList arguments(const MatrixAction& action) const {
        QStringList arguments{QStringLiteral("xmu-ctl")};
        if (action.session.isEmpty()) {
            // "{files}" stands for the case's own folder (an output file).
            for (const QString& argument : action.arguments)
                arguments << QString(argument).replace(QLatin1String("{files}"), files_.path());
            arguments << QStringLiteral("--json");
        } else {
            const QString path = files_.filePath(QStringLiteral("session.txt"));
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw std::runtime_error("cannot write the session file");
            file.write(action.session.join(QLatin1Char('\n')).toUtf8() + "\n");
            arguments << QStringLiteral("run") << path;
        }
        const auto address = [](const FaultProxy& proxy) {
            return QStringLiteral("127.0.0.1:%1").arg(proxy.port());
        };
        arguments << QStringLiteral("--if") << address(bench_->if_proxy()) << QStringLiteral("--lo")
                  << address(bench_->lo_proxy()) << QStringLiteral("--xmu")
                  << address(bench_->xmu_proxy()) << QStringLiteral("--timeout-ms")
                  << QString::number(fault_matrix_timeout_ms());
        if (action.sensor)
            arguments << QStringLiteral("--sensor") << address(bench_->sensor_proxy());
        return arguments;
    }

    // Runs the action with the fault armed at message `k` (none when k is 0); the bench is
    // reset first and its links closed after.
    Outcome run(const MatrixAction& action, std::size_t k, Injected fault) {
        bench_->reset();
        FaultPlan& plan = bench_->plan();
        plan.reset();
        if (k > 0) {
            if (fault == Injected::SIGINT_AT)
                plan.set_on_message([k](std::size_t index) {
                    if (index == k) ::kill(::getpid(), SIGINT);
                });
            else
                plan.arm(k,
                         fault == Injected::CLOSE_AFTER ? Fault::CLOSE_AFTER
                         : fault == Injected::SILENT    ? Fault::SILENT
                         : fault == Injected::GARBAGE   ? Fault::GARBAGE
                                                        : Fault::LATE,
                         fault_matrix_late_ms());
        }
        const cli::ParseOutcome parsed = cli::parse_arguments(arguments(action));
        if (!parsed.invocation) throw std::runtime_error("usage: " + parsed.message);
        std::ostringstream out, err;
        Outcome outcome;
        outcome.status = cli::run(*parsed.invocation, out, err);
        outcome.out = out.str();
        outcome.err = err.str();
        // One document (indented), or one per line (a session, a sweep's rows and summary).
        QJsonParseError whole{};
        const QJsonDocument one =
            QJsonDocument::fromJson(QByteArray::fromStdString(outcome.out), &whole);
        if (whole.error == QJsonParseError::NoError) {
            outcome.documents = {one.object()};
        } else {
            for (const QByteArray& line : QByteArray::fromStdString(outcome.out).split('\n'))
                if (!line.trimmed().isEmpty())
                    outcome.documents.push_back(QJsonDocument::fromJson(line).object());
        }
        // Whatever xmu-ctl sent has reached the simulator before it is asked.
        bench_->wait_until_idle();
        plan.set_on_message(nullptr);
        outcome.messages = plan.messages();
        if (k == 0) clean_messages_ = plan.messages();
        return outcome;
    }

    // The invariant: a command that is done left the bench as a clean run leaves it; one that
    // is not names every generator whose RF may be on, and calls none off that is not. A
    // failure of the sensor (the fault at one of its exchanges) is told as the sensor's, and
    // leaves both generators read back off once the command had changed the bench: their links
    // are whole.
    static std::string violation(const Outcome& outcome, const RfStates& bench,
                                 const RfStates& planned,
                                 const std::optional<ProxiedMessage>& faulted, Injected fault) {
        if (outcome.status == 0) {
            if (bench.if_on != planned.if_on || bench.lo_on != planned.lo_on)
                return "done, but the bench is not as planned";
            return {};
        }
        std::optional<QJsonObject> safe;
        for (const QJsonObject& document : outcome.documents)
            if (document.contains(QStringLiteral("safe_state")))
                safe = document.value(QStringLiteral("safe_state")).toObject();
        const auto named = [&](const char* list, const char* generator) {
            if (!safe) return false;
            for (const auto& entry : safe->value(QLatin1String(list)).toArray()) {
                const QString name =
                    entry.isObject()
                        ? entry.toObject().value(QStringLiteral("instrument")).toString()
                        : entry.toString();
                if (name == QLatin1String(generator)) return true;
            }
            return false;
        };
        for (const auto& [generator, on] :
             {std::pair<const char*, bool>{"IF generator", bench.if_on},
              std::pair<const char*, bool>{"LO generator", bench.lo_on}}) {
            if (named("rf_switched_off", generator) && on)
                return std::string(generator) + " reported off but is on";
            if (on && !named("not_confirmed", generator) && !named("not_reached", generator))
                return std::string(generator) + " is on and not named as unconfirmed or unknown";
            if (on && outcome.err.find(generator) == std::string::npos &&
                outcome.err.find(std::string("the ") + generator) == std::string::npos)
                return std::string(generator) + " is on and the message does not name it";
        }
        if (faulted && faulted->proxy == "sensor" && fault != Injected::SIGINT_AT) {
            if (outcome.err.find("sensor") == std::string::npos)
                return "the sensor failed and the message does not name it";
            for (const char* generator : {"IF generator", "LO generator"})
                if (safe && !named("rf_switched_off", generator))
                    return std::string("the sensor failed, yet the ") + generator +
                           " is not read back off";
        }
        return {};
    }

    // The sensor's readings among `messages` before message `k`, by the output frequency each
    // was taken at.
    static std::map<double, int> readings(const std::vector<ProxiedMessage>& messages,
                                          std::size_t k) {
        std::map<double, int> count;
        std::optional<double> frequency_Hz;
        for (const ProxiedMessage& message : messages) {
            if (message.index >= k) break;
            if (message.proxy != "sensor") continue;
            const std::string set = "SENS:FREQ ";
            if (message.text.rfind(set, 0) == 0)
                frequency_Hz = parse_double(std::string_view(message.text).substr(set.size()));
            else if (message.text == "READ?" && frequency_Hz)
                ++count[*frequency_Hz];
        }
        return count;
    }

    // Nothing measured is lost: each point whose readings (as many as the clean run took) all
    // came before message `k` is in the output with its measurement, a sweep's row or a point
    // of the correction's document.
    static std::string lost_measurement(const Outcome& outcome,
                                        const std::vector<ProxiedMessage>& clean, std::size_t k) {
        const std::map<double, int> needed = readings(clean, clean.size() + 1);
        if (needed.empty()) return "the clean run reads the sensor at no frequency";
        const std::map<double, int> taken = readings(outcome.messages, k);
        std::set<double> measured;
        const auto note = [&](const QJsonObject& point) {
            if (point.value(QStringLiteral("measured_dBm")).isDouble())
                measured.insert(point.value(QStringLiteral("frequency_Hz")).toDouble());
        };
        for (const QJsonObject& document : outcome.documents) {
            note(document);
            for (const auto& point : document.value(QStringLiteral("points")).toArray())
                note(point.toObject());
        }
        for (const auto& [frequency, count] : needed) {
            const auto it = taken.find(frequency);
            if (it != taken.end() && it->second >= count && !measured.count(frequency))
                return "the point at " + number_text(frequency) +
                       " Hz, measured before the fault, is not in the output";
        }
        return {};
    }

    void run_matrix(const MatrixAction& action, const std::vector<std::size_t>& connect_prefix) {
        const Outcome clean = run(action, 0, Injected::CLOSE_AFTER);
        ASSERT_EQ(clean.status, 0) << clean.err << clean.out;
        const RfStates planned = bench_->rf_states();
        const std::vector<ProxiedMessage> messages = clean_messages_;
        // The sensor on the bench is left alone by an action that does not read it: the other
        // instruments' messages are numbered as on a bench without it.
        if (!action.sensor) {
            for (const ProxiedMessage& message : messages) {
                ASSERT_NE(message.proxy, "sensor") << message;
            }
        }
        const std::size_t first = action.connect_only ? 1 : connect_prefix.size() + 1;
        const std::size_t last = action.connect_only ? connect_prefix.size() : messages.size();
        ASSERT_LE(first, last) << "no exchange to fault";
        int cases = 0;
        QElapsedTimer timer;
        timer.start();
        std::size_t turn = 0;
        for (std::size_t k = first; k <= last; k += fault_matrix_stride(), ++turn) {
            std::size_t kind = turn;
            for (const Injected fault : {Injected::CLOSE_AFTER, Injected::SILENT, Injected::GARBAGE,
                                         Injected::LATE, Injected::SIGINT_AT}) {
                if (kind++ % action.kinds_stride != 0) continue;
                const Outcome outcome = run(action, k, fault);
                const RfStates bench = bench_->rf_states();
                ++cases;
                const auto faulted = outcome.message(k);
                std::string wrong = violation(outcome, bench, planned, faulted, fault);
                if (wrong.empty() && action.keeps_measurements)
                    wrong = lost_measurement(outcome, messages, k);
                const ProxiedMessage& hit = faulted ? *faulted : messages[k - 1];
                EXPECT_TRUE(wrong.empty())
                    << action.name << ": " << to_text(fault) << " message " << k << " ("
                    << hit.proxy << ": " << hit.text << "): " << wrong << "\nstatus "
                    << outcome.status << "\n"
                    << outcome.err << outcome.out;
            }
        }
        total_cases_ += cases;
        std::cout << "[ matrix ] " << action.name << ": " << cases << " cases, exchanges " << first
                  << ".." << last << ", " << timer.elapsed() << " ms" << std::endl;
    }

    // The connection's own exchanges: what the clean runs of two commands share from the start,
    // instrument by instrument (the three are asked at the same time, so their messages may
    // reach the proxies in either order).
    std::vector<std::size_t> connect_prefix() {
        static std::vector<std::size_t> prefix;
        if (!prefix.empty()) return prefix;
        run(MatrixAction{"status", {QStringLiteral("status")}, {}}, 0, Injected::CLOSE_AFTER);
        const std::vector<ProxiedMessage> status = clean_messages_;
        run(MatrixAction{"preset", {QStringLiteral("preset"), QStringLiteral("if")}, {}}, 0,
            Injected::CLOSE_AFTER);
        std::map<std::string, std::vector<std::string>> by_status, by_preset;
        std::size_t shared = 0;
        for (std::size_t i = 0; i < status.size() && i < clean_messages_.size(); ++i) {
            by_status[status[i].proxy].push_back(status[i].text);
            by_preset[clean_messages_[i].proxy].push_back(clean_messages_[i].text);
            if (by_status == by_preset) shared = i + 1;
        }
        for (std::size_t i = 1; i <= shared; ++i) prefix.push_back(i);
        return prefix;
    }

    // The exchanges of a clean run (the last run's, when it was clean).
    static std::vector<ProxiedMessage> clean_messages_;
    static int total_cases_;
    static FaultBench* bench_;
    TempHome home_;
    QTemporaryDir files_;
};

std::vector<ProxiedMessage> FaultMatrix::clean_messages_;
int FaultMatrix::total_cases_ = 0;
FaultBench* FaultMatrix::bench_ = nullptr;

TEST_P(FaultMatrix, EveryWayOutLeavesTheBenchAsReported) {
    const std::vector<std::size_t> prefix = connect_prefix();
    ASSERT_FALSE(prefix.empty());
    run_matrix(GetParam(), prefix);
}

const QString kApply = QStringLiteral("apply --frequency 28GHz --level -10");

INSTANTIATE_TEST_SUITE_P(
    Actions, FaultMatrix,
    ::testing::Values(
        MatrixAction{"connect", {QStringLiteral("status")}, {}, true},
        MatrixAction{"refresh", {QStringLiteral("status")}, {}},
        MatrixAction{"apply", kApply.split(QLatin1Char(' ')), {}},
        MatrixAction{"if_apply", QStringLiteral("if --frequency 4GHz --level -10").split(' '), {}},
        MatrixAction{"lo_apply", QStringLiteral("lo --frequency 9GHz --level 6").split(' '), {}},
        MatrixAction{"band", QStringLiteral("band 1 --gain High").split(' '), {}},
        MatrixAction{"preset_if", QStringLiteral("preset if").split(' '), {}},
        MatrixAction{"preset_lo", QStringLiteral("preset lo").split(' '), {}},
        MatrixAction{"preset_xmu", QStringLiteral("preset xmu").split(' '), {}},
        MatrixAction{
            "sweep",
            QStringLiteral("sweep --start 27GHz --stop 29GHz --points 3 --level -10").split(' '),
            {}},
        MatrixAction{
            "session",
            {},
            {kApply, QStringLiteral("lo --frequency 9GHz --level 6"), QStringLiteral("status")}},
        MatrixAction{"apply_levelled",
                     (kApply + QStringLiteral(" --level-with-sensor")).split(' '),
                     {},
                     false,
                     true},
        MatrixAction{"sweep_measured",
                     QStringLiteral("sweep --start 27GHz --stop 29GHz --points 2 --level -10 "
                                    "--measure")
                         .split(' '),
                     {},
                     false,
                     true,
                     true},
        MatrixAction{"sweep_levelled",
                     QStringLiteral("sweep --start 27GHz --stop 29GHz --points 2 --level -10 "
                                    "--level-with-sensor")
                         .split(' '),
                     {},
                     false,
                     true,
                     true,
                     2},
        MatrixAction{"correction_fill",
                     QStringLiteral("correction fill --start 27GHz --stop 29GHz --points 2 "
                                    "--level -10 --output {files}/correction.csv")
                         .split(' '),
                     {},
                     false,
                     true,
                     true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
