#pragma once

#include <QHostInfo>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "instrument/tcp_transport.h"

// A host resolver whose answers wait for the test: every name asked is noted, and each lookup
// is answered with `answer` from a thread of its own once release() has been called (at once
// for lookups asked after it). It never needs the caller's event loop.
//
// Install it with ScopedHostResolver(gated.resolver()) declared after the GatedResolver, so
// that the seam is restored first; the destructor releases and waits for the answering
// threads.
class GatedResolver {
  public:
    explicit GatedResolver(QHostInfo answer);
    ~GatedResolver();
    GatedResolver(const GatedResolver&) = delete;
    GatedResolver& operator=(const GatedResolver&) = delete;

    HostResolver resolver();

    // Lets every waiting lookup and every later one answer.
    void release();
    // The names asked so far, in order.
    std::vector<QString> asked() const;
    // Waits (up to `timeout_ms`) until `count` lookups have been asked; false when they were
    // not.
    bool wait_for_lookups(std::size_t count, int timeout_ms) const;

    // A lookup's answer: these addresses, or "host not found" when there are none.
    static QHostInfo answer_with(const QList<QHostAddress>& addresses);

  private:
    struct State {
        mutable std::mutex mutex;
        mutable std::condition_variable changed;
        bool released = false;
        std::vector<QString> asked;
        std::vector<std::thread> answering;
    };
    std::shared_ptr<State> state_;
    QHostInfo answer_;
};
