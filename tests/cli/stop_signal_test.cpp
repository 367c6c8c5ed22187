// Ctrl-C while xmu-ctl waits for an answer that does not come: the wait ends at once, not at
// the link's time-out, and the command ends as interrupted, with RF off where it had changed
// the bench. The instrument goes silent at the chosen query and Ctrl-C comes as that query
// arrives; what xmu-ctl does next (its next message, or its end) must follow well within the
// time-out.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/arguments.h"
#include "cli/commands.h"
#include "support/fault_bench.h"
#include "support/qt_app.h"
#include "support/temp_home.h"

namespace {

using Clock = std::chrono::steady_clock;

// Long beside the time an interrupted wait may take to end.
constexpr int kTimeout_ms = 3000;
constexpr int kEndsWithin_ms = 1000;

bool is_query(const ProxiedMessage& message) {
    return message.text.substr(0, message.text.find(' ')).back() == '?';
}

struct StopCase {
    const char* name;
    QStringList arguments;
    // The query that goes unanswered, among the messages of a clean run.
    std::function<std::size_t(const std::vector<ProxiedMessage>&)> silent_at;
    bool changes_bench;  // the bench was changed before it: RF off is read back
};

// The first query after the first message that sets something: within an action's send.
std::size_t first_query_after_a_setting(const std::vector<ProxiedMessage>& messages) {
    bool set = false;
    for (const ProxiedMessage& message : messages) {
        if (set && is_query(message)) return message.index;
        set = set || !is_query(message);
    }
    return 0;
}

// The last message: a read of the status, once connected.
std::size_t last_query(const std::vector<ProxiedMessage>& messages) {
    return messages.empty() ? 0 : messages.back().index;
}

// While the test runs, SIGINT only sets a flag outside xmu-ctl's command (which takes the
// signal over and gives it back).
extern "C" void ignore_interrupt(int) {}

class StoppedWhileWaiting : public ::testing::TestWithParam<StopCase> {
  protected:
    static void SetUpTestSuite() {
        ensure_core_application();
        std::signal(SIGINT, ignore_interrupt);
        bench_ = new FaultBench();
    }
    static void TearDownTestSuite() {
        delete bench_;
        std::signal(SIGINT, SIG_DFL);
    }

    int run(std::string& out, std::string& err) {
        QStringList arguments{QStringLiteral("xmu-ctl")};
        arguments << GetParam().arguments << QStringLiteral("--json");
        const auto address = [](const FaultProxy& proxy) {
            return QStringLiteral("127.0.0.1:%1").arg(proxy.port());
        };
        arguments << QStringLiteral("--if") << address(bench_->if_proxy()) << QStringLiteral("--lo")
                  << address(bench_->lo_proxy()) << QStringLiteral("--xmu")
                  << address(bench_->xmu_proxy()) << QStringLiteral("--timeout-ms")
                  << QString::number(kTimeout_ms);
        const cli::ParseOutcome parsed = cli::parse_arguments(arguments);
        if (!parsed.invocation) throw std::runtime_error("usage: " + parsed.message);
        std::ostringstream out_stream, err_stream;
        const int status = cli::run(*parsed.invocation, out_stream, err_stream);
        ended_ = Clock::now();
        out = out_stream.str();
        err = err_stream.str();
        bench_->wait_until_idle();
        return status;
    }

    static FaultBench* bench_;
    TempHome home_;
    Clock::time_point ended_;  // when the last run() returned
};

FaultBench* StoppedWhileWaiting::bench_ = nullptr;

TEST_P(StoppedWhileWaiting, EndsTheWaitAtOnce) {
    std::string out, err;
    bench_->reset();
    bench_->plan().reset();
    ASSERT_EQ(run(out, err), 0) << err;
    std::size_t k = GetParam().silent_at(bench_->plan().messages());
    ASSERT_GT(k, 0u);

    // Messages to two instruments may reach their proxies in either order, so that the silent
    // message may come at another place than in the clean run: it is armed where it came in
    // the run before, until it comes where armed.
    FaultPlan& plan = bench_->plan();
    std::mutex mutex;
    std::optional<Clock::time_point> signalled, next;
    int status = -1;
    bool hit = false;
    // The three instruments are asked at once, so the numbering of a run's messages may shift
    // from one run to the next: the silence is armed again where the last run placed the query.
    for (int attempt = 0; attempt < 40 && !hit; ++attempt) {
        bench_->reset();
        plan.reset();
        plan.arm(k, Fault::SILENT);
        signalled.reset();
        next.reset();
        plan.set_on_message([&](std::size_t index) {
            std::lock_guard<std::mutex> lock(mutex);
            if (index == k) {
                signalled = Clock::now();
                ::kill(::getpid(), SIGINT);
            } else if (index > k && !next) {
                next = Clock::now();
            }
        });
        status = run(out, err);
        plan.set_on_message(nullptr);
        const std::size_t came_at = GetParam().silent_at(plan.messages());
        hit = came_at == k;
        if (came_at > 0) k = came_at;
    }
    ASSERT_TRUE(hit) << "the silent message never came at its place";

    EXPECT_EQ(status, 128 + SIGINT) << err << out;
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_TRUE(signalled);
    const auto after_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>((next ? *next : ended_) - *signalled)
            .count();
    EXPECT_LT(after_ms, kEndsWithin_ms) << err;

    const QJsonObject document = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    EXPECT_EQ(document.value("result").toString(), "interrupted") << out;
    EXPECT_NE(err.find("interrupted (Ctrl-C)"), std::string::npos) << err;
    const FaultBench::RfStates rf = bench_->rf_states();
    EXPECT_FALSE(rf.if_on);
    EXPECT_FALSE(rf.lo_on);
    if (GetParam().changes_bench) {
        QStringList off;
        for (const auto& name :
             document.value("safe_state").toObject().value("rf_switched_off").toArray())
            off << name.toString();
        EXPECT_EQ(off, (QStringList{"IF generator", "LO generator"})) << out;
    } else {
        EXPECT_NE(err.find("nothing was changed"), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, StoppedWhileWaiting,
    ::testing::Values(StopCase{"apply_in_its_send",
                               QStringLiteral("apply --frequency 28GHz --level -10").split(' '),
                               first_query_after_a_setting, true},
                      StopCase{"status", {QStringLiteral("status")}, last_query, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
