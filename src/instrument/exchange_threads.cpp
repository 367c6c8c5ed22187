#include "instrument/exchange_threads.h"

#include <QThread>
#include <algorithm>
#include <deque>

#include "errors.h"
#include "instrument/tcp_transport.h"

namespace {

// An instrument's thread. It has the event dispatcher of a QThread, so a socket can be made on
// it, but it runs its own queue of jobs instead of an event loop: a link on it waits for its
// answers with blocking waits, as without threads, and the jobs' order is kept.
class LaneThread : public QThread {
  public:
    void push(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            jobs_.push_back(std::move(job));
        }
        more_.notify_one();
    }
    // Runs the jobs queued before, then ends.
    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finishing_ = true;
        }
        more_.notify_one();
    }

  protected:
    void run() override {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                more_.wait(lock, [this] { return finishing_ || !jobs_.empty(); });
                if (jobs_.empty()) return;
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            job();
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable more_;
    std::deque<std::function<void()>> jobs_;
    bool finishing_ = false;
};

}  // namespace

struct ExchangeThreads::Lane {
    LaneThread thread;
    std::string label;
    // The wait in progress, under the owner's mutex.
    std::optional<std::string> message;
    std::chrono::steady_clock::time_point started;
    int timeout_ms = 0;
};

struct ExchangeThreads::Pending {
    std::atomic<bool> done{false};
    std::exception_ptr failure;
};

namespace {

// The exchange thread the calling thread is, and the break-off generation its exchange began in.
thread_local ExchangeThreads* current_owner = nullptr;
thread_local void* current_lane = nullptr;
thread_local unsigned current_generation = 0;
thread_local bool current_unbroken = false;

}  // namespace

std::string waiting_text(const WaitingFor& waiting) {
    std::string limit = seconds_text(waiting.timeout_ms);  // "5 s"
    limit.erase(limit.find(' '));
    return "Waiting for " + waiting.instrument + ": " + waiting.message + " (" +
           std::to_string(waiting.waited_ms / 1000) + " s of " + limit + ")";
}

ExchangeThreads::ExchangeThreads(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        auto lane = std::make_unique<Lane>();
        lane->thread.setObjectName(QString::fromStdString(name));
        lane->label = name;
        lane->thread.start();
        lanes_.push_back(std::move(lane));
    }
}

ExchangeThreads::~ExchangeThreads() {
    for (auto& lane : lanes_) lane->thread.finish();
    for (auto& lane : lanes_) lane->thread.wait();
}

void ExchangeThreads::set_waiter(ExchangeWaiter waiter) {
    // Under the mutex: a job that has just finished may be waking the waiter being replaced.
    std::lock_guard<std::mutex> lock(mutex_);
    waiter_ = std::move(waiter);
    waiter_thread_ = QThread::currentThread();
}

void ExchangeThreads::set_label(std::size_t index, const std::string& label) {
    std::lock_guard<std::mutex> lock(mutex_);
    lanes_.at(index)->label = label;
}

void ExchangeThreads::post(std::size_t index, const std::function<void()>& job, Pending& pending,
                           bool unbroken) {
    Lane* lane = lanes_.at(index).get();
    ++running_;
    lane->thread.push([this, lane, job, &pending, unbroken] {
        current_owner = this;
        current_unbroken = unbroken;
        current_lane = lane;
        current_generation = generation_.load();
        try {
            job();
        } catch (...) {
            pending.failure = std::current_exception();
        }
        current_owner = nullptr;
        current_lane = nullptr;
        --running_;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pending.done = true;
            // `pending` may be gone once the lock is released: its owner is free to return,
            // and to replace the waiter (set_waiter), so the waiter is woken under the lock.
            if (waiter_.wake) waiter_.wake();
        }
        finished_.notify_all();
    });
}

void ExchangeThreads::wait_for(Pending& pending) {
    const auto done = [&pending] { return pending.done.load(); };
    if (waiter_.wait && QThread::currentThread() == waiter_thread_) {
        ++awaiting_;
        waiter_.wait(done);
        --awaiting_;
        // The waiter may return early (a program that ends): the job still owns `pending`.
    }
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, done);
}

void ExchangeThreads::refuse_nested_run() const {
    // An event handled while an exchange is awaited must not start another: the model is in
    // the middle of the first.
    if (awaiting_ > 0 && QThread::currentThread() == waiter_thread_)
        throw PreconditionError("an instrument exchange began while another was awaited");
}

void ExchangeThreads::run(std::size_t index, const std::function<void()>& job, bool unbroken) {
    if (current_owner == this && current_lane == lanes_.at(index).get()) {
        const bool was = current_unbroken;
        current_unbroken = current_unbroken || unbroken;
        try {
            job();
        } catch (...) {
            current_unbroken = was;
            throw;
        }
        current_unbroken = was;
        return;
    }
    refuse_nested_run();
    Pending pending;
    post(index, job, pending, unbroken);
    wait_for(pending);
    if (pending.failure) std::rethrow_exception(pending.failure);
}

void ExchangeThreads::run_together(const std::vector<std::function<void()>>& jobs) {
    refuse_nested_run();
    std::vector<std::unique_ptr<Pending>> pending(jobs.size());
    std::optional<std::size_t> here;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (!jobs[i]) continue;
        pending[i] = std::make_unique<Pending>();
        if (current_owner == this && current_lane == lanes_.at(i).get()) {
            here = i;
            continue;
        }
        post(i, jobs[i], *pending[i]);
    }
    if (here) {
        try {
            jobs[*here]();
        } catch (...) {
            pending[*here]->failure = std::current_exception();
        }
        pending[*here]->done = true;
    }
    for (auto& one : pending)
        if (one) wait_for(*one);
    for (auto& one : pending)
        if (one && one->failure) std::rethrow_exception(one->failure);
}

void ExchangeThreads::break_off_waits(const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        break_off_reason_ = reason;
    }
    held_ = true;
    ++generation_;
}

void ExchangeThreads::resume_waits() {
    held_ = false;
}

std::optional<WaitingFor> ExchangeThreads::longest_wait() const {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    std::optional<WaitingFor> longest;
    for (const auto& lane : lanes_) {
        if (!lane->message) continue;
        const int waited = static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(now - lane->started).count());
        if (longest && longest->waited_ms >= waited) continue;
        longest = WaitingFor{lane->label, *lane->message, waited, lane->timeout_ms};
    }
    return longest;
}

ExchangeThreads::Waiting::Waiting(const std::string& message, int timeout_ms) {
    if (!current_owner) return;
    auto* lane = static_cast<Lane*>(current_lane);
    std::lock_guard<std::mutex> lock(current_owner->mutex_);
    lane->message = message;
    lane->started = std::chrono::steady_clock::now();
    lane->timeout_ms = timeout_ms;
    noted_ = true;
}

ExchangeThreads::Waiting::~Waiting() {
    if (!noted_ || !current_owner) return;
    std::lock_guard<std::mutex> lock(current_owner->mutex_);
    static_cast<Lane*>(current_lane)->message.reset();
}

std::optional<std::string> ExchangeThreads::broken_off() {
    if (!current_owner || current_unbroken) return std::nullopt;
    if (!current_owner->held_.load() && current_owner->generation_.load() == current_generation)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(current_owner->mutex_);
    return current_owner->break_off_reason_;
}
