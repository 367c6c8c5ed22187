// The soak: sweeps run back to back for a long time against xmu-bench-sim, through a fault
// proxy in front of each instrument that breaks one exchange every few hundred (a closed link,
// a silent instrument, a late answer, in turn), each time reconnecting afterwards. It checks:
// - every fault ended in the safe state: the sweep broke off, and each generator the simulator
//   still holds with RF on is one the break-off reported unreachable or unconfirmed;
// - the process's own memory (its level over the last minutes), threads and open file
//   descriptors at the end are where they were after the first minute (memory within a small
//   allowance for the allocator);
// - the link logs stayed within their rotation bound: each file at most its bound and a line,
//   and no link with more than its log and one rotated file.
// Prints a line a minute and the figures at the end; exits 0 when every check held.
//   xmu-soak [--minutes N] [--fault-every N] [--memory-allowance-kB N]
#include <malloc.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <string>

#include "bench_action.h"
#include "errors.h"
#include "instrument/link_log.h"
#include "model.h"
#include "paths.h"
#include "support/fault_bench.h"
#include "support/temp_home.h"
#include "sweep.h"

namespace {

struct Usage {
    long resident_kB = 0;
    // The process's own memory: resident less the pages of mapped files (the libraries' code,
    // which grows as paths run for the first time, and shrinks as the system reclaims it).
    long anonymous_kB = 0;
    long threads = 0;
    long fds = 0;
};

// Resident memory counts what is in use: the allocator first hands back what it keeps free.
Usage usage_now() {
    malloc_trim(0);
    Usage u;
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) u.resident_kB = std::stol(line.substr(6));
        if (line.rfind("RssAnon:", 0) == 0) u.anonymous_kB = std::stol(line.substr(8));
        if (line.rfind("Threads:", 0) == 0) u.threads = std::stol(line.substr(8));
    }
    u.fds = static_cast<long>(
        QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
    return u;
}

std::string text(const Usage& u) {
    return std::to_string(u.resident_kB) + " kB resident (" + std::to_string(u.anonymous_kB) +
           " kB its own), " + std::to_string(u.threads) + " threads, " + std::to_string(u.fds) +
           " open files";
}

long option(const QStringList& args, const QString& name, long fallback) {
    const int at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toLong() : fallback;
}

// Each link's log within its bound: the file and its one rotated predecessor, each at most the
// bound and the longest line a log writes. The largest file seen, or -1 when one is beyond.
qint64 largest_log(const QString& folder) {
    qint64 largest = 0;
    const qint64 bound = LinkLog::default_max_bytes + 64 * 1024;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
        const QString name = file.fileName();
        if (!name.endsWith(QStringLiteral(".log")) && !name.endsWith(QStringLiteral(".log.1")))
            return -1;  // a rotation beyond the one kept
        if (file.size() > bound) return -1;
        largest = std::max(largest, file.size());
    }
    return largest;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const long minutes = option(args, QStringLiteral("--minutes"), 60);
    const long fault_every = option(args, QStringLiteral("--fault-every"), 300);
    const long allowance_kB = option(args, QStringLiteral("--memory-allowance-kB"), 1024);

    TempHome home;
    FaultBench bench;
    const int timeout_ms = 300;
    std::mt19937 random(20261218);
    const Fault kinds[] = {Fault::CLOSE_AFTER, Fault::SILENT, Fault::LATE};
    const char* kind_names[] = {"closed link", "silent instrument", "late answer"};
    std::map<std::string, long> faults;
    long sweeps = 0, points = 0, unsafe = 0, not_broken_off = 0, reconnect_failures = 0;
    std::size_t exchanges = 0;

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto end = start + std::chrono::minutes(minutes);
    auto next_report = start + std::chrono::minutes(1);
    std::optional<Usage> after_first_minute;
    // The process's own memory at the last three minutes' samples: the lowest of them is its
    // level then, a moment's buffers in flight left out.
    std::deque<long> recent_kB;

    std::unique_ptr<Model> model;
    const auto connect = [&] {
        if (model) model->disconnect_all();
        bench.wait_until_idle();
        model = std::make_unique<Model>(bench.if_proxy().port(), bench.lo_proxy().port(),
                                        bench.xmu_proxy().port());
        model->set_connect_trace(false);
        model->set_link_timeout_ms(timeout_ms);
        return model->connect_if("127.0.0.1") && model->connect_lo("127.0.0.1") &&
               model->connect_xmu("127.0.0.1");
    };

    for (long fault_number = 0; Clock::now() < end; ++fault_number) {
        // A fresh plan for each fault: its list of messages never grows past one round.
        exchanges += bench.plan().count();
        bench.plan().reset();
        if (!connect()) {
            ++reconnect_failures;
            continue;
        }
        const std::size_t kind = static_cast<std::size_t>(fault_number % 3);
        std::uniform_int_distribution<long> when(fault_every / 2, fault_every * 3 / 2);
        bench.plan().arm(bench.plan().count() + static_cast<std::size_t>(when(random)), kinds[kind],
                         timeout_ms * 2);
        bool broke_off = false;
        while (!broke_off && Clock::now() < end) {
            SweepRequest request;
            request.points = sweep_points_by_count(20e9, 44e9, 25, -10.0);
            Sweep sweep(*model, request);
            ++sweeps;
            try {
                while (!sweep.finished())
                    if (sweep.send_next() == Sweep::Step::SENT) sweep.read_back();
                points += static_cast<long>(sweep.done());
                (void)sweep.take_records();
            } catch (const ActionBrokenOff& e) {
                points += static_cast<long>(sweep.done());
                broke_off = true;
                ++faults[kind_names[kind]];
                // What the simulator holds on, the break-off must have told as not made safe.
                const SafeState& safe = e.safe_state();
                const auto told = [&](const std::string& name) {
                    for (const auto& [who, why] : safe.not_reached)
                        if (who == name) return true;
                    for (const auto& [who, why] : safe.not_confirmed)
                        if (who == name) return true;
                    return false;
                };
                // The links end before the simulator is asked, so it has acted on all.
                model->disconnect_all();
                bench.wait_until_idle();
                const FaultBench::RfStates rf = bench.rf_states();
                if ((rf.if_on && !told("IF generator")) || (rf.lo_on && !told("LO generator"))) {
                    ++unsafe;
                    std::cerr << "xmu-soak: not safe after a " << kind_names[kind] << ": "
                              << e.what() << std::endl;
                }
            } catch (const std::exception& e) {
                // A failure before the sweep changed anything: the bench was not touched.
                ++not_broken_off;
                broke_off = true;
                ++faults[kind_names[kind]];
            }
        }
        model->disconnect_all();
        bench.wait_until_idle();
        bench.reset();

        const Usage now = usage_now();
        if (Clock::now() >= next_report) {
            next_report += std::chrono::minutes(1);
            if (!after_first_minute) after_first_minute = now;
            recent_kB.push_back(now.anonymous_kB);
            if (recent_kB.size() > 3) recent_kB.pop_front();
            const long minute =
                std::chrono::duration_cast<std::chrono::minutes>(Clock::now() - start).count();
            std::cout << "xmu-soak: minute " << minute << ": " << sweeps << " sweeps, " << points
                      << " points, " << exchanges << " exchanges, " << fault_number + 1
                      << " faults; " << text(now) << std::endl;
        }
    }
    if (model) model->disconnect_all();
    model.reset();
    bench.wait_until_idle();

    const Usage last = usage_now();
    const Usage first = after_first_minute.value_or(last);
    recent_kB.push_back(last.anonymous_kB);
    const long level_kB = *std::min_element(recent_kB.begin(), recent_kB.end());
    const qint64 largest = largest_log(log_dir());
    long fault_total = 0;
    std::cout << "xmu-soak: " << minutes << " minutes, " << sweeps << " sweeps, " << points
              << " points, " << exchanges << " exchanges; faults:";
    for (const auto& [kind, count] : faults) {
        std::cout << " " << count << " " << kind;
        fault_total += count;
    }
    std::cout << " (" << not_broken_off << " of them before the sweep had changed the bench)";
    std::cout << "\nxmu-soak: after the first minute " << text(first) << "\nxmu-soak: at the end "
              << text(last) << "\nxmu-soak: largest link log " << largest << " bytes (bound "
              << LinkLog::default_max_bytes << ")\n";
    bool ok = true;
    const auto check = [&](bool held, const std::string& what) {
        std::cout << "xmu-soak: " << (held ? "held: " : "FAILED: ") << what << "\n";
        ok = ok && held;
    };
    check(unsafe == 0, std::to_string(fault_total - unsafe) + " of " + std::to_string(fault_total) +
                           " faults ended in the safe state");
    check(reconnect_failures == 0,
          "reconnected after every fault (" + std::to_string(reconnect_failures) + " failed)");
    std::cout << "xmu-soak: its own memory over the last minutes at least " << level_kB << " kB\n";
    check(level_kB <= first.anonymous_kB + allowance_kB,
          "memory within " + std::to_string(allowance_kB) + " kB of the first minute's");
    check(last.threads == first.threads, "threads as after the first minute");
    check(last.fds == first.fds, "open files as after the first minute");
    check(largest >= 0, "link logs within their rotation bound");
    std::cout << (ok ? 1 : 0) << " passed, " << (ok ? 0 : 1) << " failed" << std::endl;
    return ok ? 0 : 1;
}
