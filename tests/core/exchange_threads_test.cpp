// The instruments' exchange threads: where exchanges run, what runs at the same time, and how
// a wait on a silent instrument is broken off and shown.
#include <gtest/gtest.h>

#include <QThread>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "errors.h"
#include "instrument/exchange_threads.h"
#include "instrument/generic_instrument.h"
#include "support/gated_resolver.h"
#include "support/qt_app.h"
#include "support/scripted_server.h"

namespace {

using namespace std::chrono_literals;

class ExchangeThreadsTest : public ::testing::Test {
  protected:
    void SetUp() override { ensure_core_application(); }
    ExchangeThreads threads_{{"IF generator", "LO generator", "XMU"}};
};

// Waits until `condition` holds, up to a generous deadline; false if it never did.
template <class Condition>
bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

TEST_F(ExchangeThreadsTest, RunsEachInstrumentOnItsOwnThreadAndPassesFailuresBack) {
    QThread* seen[3] = {};
    for (std::size_t i = 0; i < 3; ++i)
        threads_.run(i, [&, i] { seen[i] = QThread::currentThread(); });
    EXPECT_NE(seen[0], QThread::currentThread());
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    // The same instrument keeps its thread, so its link stays where it was made.
    QThread* again = nullptr;
    threads_.run(2, [&] { again = QThread::currentThread(); });
    EXPECT_EQ(again, seen[2]);

    EXPECT_THROW(threads_.run(1, [] { throw InstrumentTimeout("no answer"); }), InstrumentTimeout);
    // A run asked for on the thread itself runs there and then (no wait on itself).
    int inner = 0;
    threads_.run(0, [&] { threads_.run(0, [&] { inner = 1; }); });
    EXPECT_EQ(inner, 1);
}

TEST_F(ExchangeThreadsTest, RunsTogetherAtTheSameTimeAndGivesTheFirstFailure) {
    // Each job waits until all three have begun: they can only finish if they run at once.
    std::mutex mutex;
    std::condition_variable all_started;
    int started = 0;
    bool met = true;
    const auto job = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        ++started;
        all_started.notify_all();
        if (!all_started.wait_for(lock, 10s, [&] { return started == 3; })) met = false;
    };
    threads_.run_together({job, job, job});
    EXPECT_TRUE(met);

    int ran = 0;
    try {
        threads_.run_together({[] { throw std::runtime_error("IF failed"); }, [&] { ++ran; },
                               [] { throw std::runtime_error("XMU failed"); }});
        FAIL() << "no failure passed on";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "IF failed");
    }
    EXPECT_EQ(ran, 1);  // a failure of one keeps no other from running
}

TEST_F(ExchangeThreadsTest, BreakingOffEndsASilentWaitAtOnceAndTheLinkGoesOn) {
    ScriptedServer server;
    server.on("MEAS:TEMP3?", Reply{"21.5\n", 0, 0, false, "late"});
    server.on("*IDN?", "Maker,XMU100A,100123,1.0\n");
    server.start();
    GenericInstrument link;
    threads_.set_label(2, "XMU 127.0.0.1");
    threads_.run(2, [&] {
        link.open_tcp("127.0.0.1", server.port());
        link.id_string();
    });

    std::optional<std::string> failure;
    std::thread asking([&] {
        try {
            threads_.run(2, [&] { link.query("MEAS:TEMP3?"); });
        } catch (const ActionInterrupted& e) {
            failure = e.what();
        }
    });
    // The busy line says what waits for whom.
    std::optional<WaitingFor> waiting;
    ASSERT_TRUE(eventually([&] { return (waiting = threads_.longest_wait()).has_value(); }));
    EXPECT_EQ(waiting->instrument, "XMU 127.0.0.1");
    EXPECT_EQ(waiting->message, "MEAS:TEMP3?");
    EXPECT_EQ(waiting->timeout_ms, 5000);
    EXPECT_EQ(waiting_text(WaitingFor{"XMU 10.0.0.3", "MEAS:TEMP3?", 3400, 5000}),
              "Waiting for XMU 10.0.0.3: MEAS:TEMP3? (3 s of 5)");

    const auto broken_at = std::chrono::steady_clock::now();
    threads_.break_off_waits("cancelled by the operator");
    asking.join();
    EXPECT_LT(std::chrono::steady_clock::now() - broken_at, 2s);  // not the 5 s time-out
    EXPECT_EQ(failure, "cancelled by the operator");
    EXPECT_FALSE(threads_.longest_wait());

    // Until waits resume, what is left of the action does not wait either; the safe state's
    // own exchanges do.
    EXPECT_THROW(threads_.run(2, [&] { link.query("MEAS:TEMP1?"); }), ActionInterrupted);
    threads_.resume_waits();
    // The late answer comes now; the link settles it and the next answer is the right one.
    server.release("late");
    std::string identity;
    threads_.run(2, [&] { identity = link.id_string(); });
    EXPECT_EQ(identity, "Maker,XMU100A,100123,1.0");
    threads_.run(2, [&] { link.close(); });
}

// A port whose handshakes hang: a listener that accepts nothing, its queue already full, so
// the kernel drops every further connection request and the client waits. Gives 0 where the
// kernel does not behave so.
class HangingPort {
  public:
    HangingPort() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        // The queue holds one more than its backlog: fill it.
        for (int i = 0; i < 2; ++i) {
            const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            ::connect(client, reinterpret_cast<sockaddr*>(&address), length);
            fillers_.push_back(client);
        }
        port_ = ntohs(address.sin_port);
    }
    ~HangingPort() {
        for (const int fd : fillers_) ::close(fd);
        if (listener_ >= 0) ::close(listener_);
    }
    int port() const { return port_; }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// A connect that hangs, in name resolution or in the TCP handshake, is a wait like any other:
// the busy line shows it and the operator breaks it off at once, long before its time-out.
TEST_F(ExchangeThreadsTest, AConnectThatHangsIsShownAndBrokenOff) {
    GatedResolver gated(GatedResolver::answer_with({QHostAddress(QHostAddress::LocalHost)}));
    const ScopedHostResolver seam(gated.resolver());
    HangingPort hanging;
    struct Case {
        const char* name;
        std::string host;
        int port;
        std::string waits_for;
    };
    const Case cases[] = {
        {"name resolution", "bench.invalid", 5025, "the address of bench.invalid"},
        {"handshake", "127.0.0.1", hanging.port(),
         "a connection to 127.0.0.1:" + std::to_string(hanging.port())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.port == 0) continue;  // no hanging handshake on this kernel
        GenericInstrument link;
        link.set_timeout_ms(5000);
        threads_.set_label(0, "IF " + c.host);
        std::optional<std::string> failure;
        std::thread connecting([&] {
            try {
                threads_.run(0, [&] { link.open_tcp(c.host, c.port); });
            } catch (const ActionInterrupted& e) {
                failure = e.what();
            } catch (const std::exception& e) {
                failure = std::string("not broken off: ") + e.what();
            }
        });
        std::optional<WaitingFor> waiting;
        ASSERT_TRUE(eventually([&] { return (waiting = threads_.longest_wait()).has_value(); }));
        EXPECT_EQ(waiting->message, c.waits_for);
        const auto broken_at = std::chrono::steady_clock::now();
        threads_.break_off_waits("cancelled by the operator");
        connecting.join();
        threads_.resume_waits();
        EXPECT_LT(std::chrono::steady_clock::now() - broken_at, 2s);
        EXPECT_EQ(failure, "cancelled by the operator");
        EXPECT_FALSE(link.connected());
    }
}

}  // namespace
