/*
 * Starts xmu-bench-sim as a child that the kernel kills when its parent ends. It then reads the
 * first line the simulator prints and takes the ports from it. The destructor kills the process if
 * it is still running and waits for it.
 */
#include "support/bench_sim_process.h"

#include <sys/prctl.h>
#include <QRegularExpression>
#include <csignal>
#include <stdexcept>

#include "support/qt_app.h"

bool parse_bench_sim_ports(const QByteArray& line, int& if_port, int& lo_port, int& xmu_port,
                           int* sensor_port) {
    // The sensor group is optional, and the trailing \s* accepts a line ending in "\r\n" as well
    // as "\n".
    static const QRegularExpression pattern(
        QStringLiteral("^xmu-bench-sim listening on 127\\.0\\.0\\.1: if=(\\d+) lo=(\\d+) "
                       "xmu=(\\d+)(?: sensor=(\\d+))?\\s*$"));
    const auto match = pattern.match(QString::fromLatin1(line));
    if (!match.hasMatch()) return false;
    if_port = match.captured(1).toInt();
    lo_port = match.captured(2).toInt();
    xmu_port = match.captured(3).toInt();
    // Group 4 is empty when the line names no sensor, and the caller's value is then kept.
    if (sensor_port && !match.captured(4).isEmpty()) *sensor_port = match.captured(4).toInt();
    return true;
}

void ChildProcess::setupChildProcess() {
    // Runs in the child between fork and exec: the kernel kills it when its parent ends.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
}

BenchSimProcess::BenchSimProcess(const QStringList& arguments) {
#ifndef XMU_BENCH_SIM_PATH
    (void)arguments;
    throw std::runtime_error("xmu-bench-sim is not built");
#else
    ensure_core_application();
    // The simulator's standard error goes to the test's own, while standard output stays here to
    // be read for the ports.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(XMU_BENCH_SIM_PATH), arguments);
    if (!process_.waitForStarted(10000)) throw std::runtime_error("xmu-bench-sim does not start");
    // Waits until a whole line has come. Each wait gets 10 s, and a wait that brings nothing
    // throws with what was printed so far.
    while (!process_.canReadLine()) {
        if (!process_.waitForReadyRead(10000))
            throw std::runtime_error("xmu-bench-sim printed no ports: " +
                                     process_.readAllStandardOutput().toStdString());
    }
    const QByteArray line = process_.readLine();
    if (!parse_bench_sim_ports(line, if_port_, lo_port_, xmu_port_, &sensor_port_))
        throw std::runtime_error("xmu-bench-sim printed '" + line.toStdString() + "'");
#endif
}

BenchSimProcess::~BenchSimProcess() {
    if (process_.state() != QProcess::NotRunning) {
        // Killing and then waiting reaps the child, so no zombie outlives the test.
        process_.kill();
        process_.waitForFinished(5000);
    }
}
