// Reading the converter's factory data as one block over loopback TCP: through the instrument
// link, and with a bare socket that only counts bytes, in the same run. The ratio of the two
// times is printed at the end.

#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QTcpSocket>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "instrument/block.h"
#include "instrument/generic_instrument.h"
#include "resources.h"
#include "support/qt_app.h"
#include "support/scripted_server.h"

namespace {

// Falls back to generated text when the resource is empty or its read throws std::runtime_error.
// The fallback is 1,500,000 bytes of cycling letters, with a newline at each index divisible by
// 251 (0, 251, 502, …), so both benchmarks still move a block of realistic size.
QByteArray factory_data() {
    try {
        const QByteArray shipped = read_resource(":/simulated/factory_cal.txt");
        if (!shipped.isEmpty()) return shipped;
    } catch (const std::runtime_error&) {
    }
    QByteArray generated(1500000, '\0');
    for (int i = 0; i < generated.size(); ++i)
        generated[i] = static_cast<char>(i % 251 == 0 ? '\n' : 'a' + i % 26);
    return generated;
}

struct Bench {
    // The members are built in declaration order, data before server, so the block is ready before
    // the reply is registered and the server started.
    Bench() : data(factory_data()) {
        ensure_core_application();
        server.on("CAL:DATA:FACT?",
                  block_header(static_cast<std::size_t>(data.size())) + data + "\n");
        server.start();
    }
    QByteArray data;
    ScriptedServer server;
};

Bench& bench() {
    // A single static instance means both benchmarks share one server and one block, and the
    // server starts only once.
    static Bench b;
    return b;
}

void BM_LinkReadsFactoryBlock(benchmark::State& state) {
    Bench& b = bench();
    GenericInstrument link;
    link.open_tcp("127.0.0.1", b.server.port());
    for (auto _ : state) {
        link.write("CAL:DATA:FACT?");
        auto block = link.read_block_data();
        // A length other than the data's size means the link mis-framed the block.
        if (block.first != static_cast<std::size_t>(b.data.size()))
            state.SkipWithError("wrong size");
        benchmark::DoNotOptimize(block.second.constData());
    }
    state.SetBytesProcessed(state.iterations() * b.data.size());
}
BENCHMARK(BM_LinkReadsFactoryBlock)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareSocketReadsSameBytes(benchmark::State& state) {
    Bench& b = bench();
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(b.server.port()));
    if (!socket.waitForConnected(5000)) {
        state.SkipWithError("cannot connect");
        return;
    }
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Header length plus data plus 1 for the trailing newline: reading exactly this much consumes
    // one whole reply and leaves nothing behind for the next iteration.
    const qint64 total =
        block_header(static_cast<std::size_t>(b.data.size())).size() + b.data.size() + 1;
    QByteArray buffer(static_cast<int>(total), '\0');
    for (auto _ : state) {
        socket.write("CAL:DATA:FACT?\n");
        socket.waitForBytesWritten(5000);
        qint64 got = 0;
        while (got < total) {
            // Waits only when nothing is already buffered; five seconds without data ends the
            // benchmark as skipped.
            if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(5000)) {
                state.SkipWithError("no data");
                return;
            }
            got += socket.read(buffer.data() + got, total - got);
        }
        benchmark::DoNotOptimize(buffer.constData());
    }
    state.SetBytesProcessed(state.iterations() * b.data.size());
}
BENCHMARK(BM_BareSocketReadsSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Remembers the time per iteration of each benchmark to print their ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.iterations > 0) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Arguments the library does not recognise end the program with status 1 before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto link = reporter.times.find("BM_LinkReadsFactoryBlock/real_time");
    const auto bare = reporter.times.find("BM_BareSocketReadsSameBytes/real_time");
    // The ratio is printed only when both benchmarks ran (a filter may select one) and the bare
    // time is positive, avoiding a division by zero.
    if (link != reporter.times.end() && bare != reporter.times.end() && bare->second > 0)
        std::printf("link / bare socket time ratio for a %d-byte block: %.2f\n",
                    bench().data.size(), link->second / bare->second);
    benchmark::Shutdown();
    return 0;
}
