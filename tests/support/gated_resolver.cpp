/*
 * Holds every host lookup until the test releases it. The resolver function shares one State with
 * the GatedResolver. Each lookup notes its name and starts a thread that waits on the state's
 * condition for release(), then calls its callback with the fixed answer, so the answer comes on
 * that thread.
 */
#include "support/gated_resolver.h"

#include <chrono>
#include <utility>

GatedResolver::GatedResolver(QHostInfo answer)
    : state_(std::make_shared<State>()), answer_(std::move(answer)) {}

GatedResolver::~GatedResolver() {
    release();
    std::vector<std::thread> answering;
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        // The threads are taken out under the lock but joined outside it, because each answering
        // thread needs the mutex to see the release.
        answering.swap(state_->answering);
    }
    for (std::thread& thread : answering) thread.join();
}

HostResolver GatedResolver::resolver() {
    // State and answer are captured by value, so the answering threads keep them alive on their
    // own.
    return [state = state_, answer = answer_](const QString& name,
                                              std::function<void(const QHostInfo&)> done) {
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->asked.push_back(name);
        state->answering.emplace_back([state, answer, done = std::move(done)] {
            {
                std::unique_lock<std::mutex> wait(state->mutex);
                state->changed.wait(wait, [&] { return state->released; });
            }
            // Called with the mutex no longer held.
            done(answer);
        });
        // Wakes wait_for_lookups so it can count the new name.
        state->changed.notify_all();
    };
}

void GatedResolver::release() {
    {
        const std::lock_guard<std::mutex> lock(state_->mutex);
        state_->released = true;
    }
    state_->changed.notify_all();
}

std::vector<QString> GatedResolver::asked() const {
    const std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->asked;
}

bool GatedResolver::wait_for_lookups(std::size_t count, int timeout_ms) const {
    std::unique_lock<std::mutex> lock(state_->mutex);
    return state_->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                                    [&] { return state_->asked.size() >= count; });
}

QHostInfo GatedResolver::answer_with(const QList<QHostAddress>& addresses) {
    QHostInfo info;
    info.setError(addresses.isEmpty() ? QHostInfo::HostNotFound : QHostInfo::NoError);
    info.setAddresses(addresses);
    return info;
}
