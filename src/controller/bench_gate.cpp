#include "controller/bench_gate.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QTabWidget>
#include <QThread>

#include "controller/guarded.h"
#include "errors.h"
#include "model.h"
#include "widgets/mainwindow.h"

namespace controller {

namespace {

// How often the busy line is brought up to date while a wait goes on.
constexpr int kBusyLineUpdate_ms = 100;

}  // namespace

BenchGate::BenchGate(widgets::MainWindow* view, Model* model, QObject* parent)
    : QObject(parent), view_(view), model_(model) {
    busy_timer_.setInterval(kBusyLineUpdate_ms);
    connect(&busy_timer_, &QTimer::timeout, this, [this] { update_busy_line(); });
    QAbstractEventDispatcher* dispatcher =
        QAbstractEventDispatcher::instance(QThread::currentThread());
    ExchangeWaiter waiter;
    waiter.wait = [this](const std::function<bool()>& done) { wait(done); };
    waiter.wake = [dispatcher] {
        if (dispatcher) dispatcher->wakeUp();
    };
    model_->use_exchange_threads(std::move(waiter));
    model_->set_interruption_check([this] {
        if (breaking_off_) throw ActionInterrupted(*breaking_off_, 0);
    });
}

BenchGate::~BenchGate() {
    // What the model still exchanges (closing its links) it waits for plainly.
    if (auto* threads = model_->exchange_threads()) threads->set_waiter({});
    model_->set_interruption_check({});
}

void BenchGate::wait(const std::function<bool()>& done) {
    if (done()) return;
    if (depth_++ == 0) {
        qApp->installEventFilter(this);
        busy_timer_.start();
    }
    // Events go on; the exchange thread wakes this loop when it is done. The loop does not end
    // when the program is asked to quit: the exchange is bounded by its time-out and the
    // action it belongs to must end the safe way.
    // EventLoopExec: the events are handled as the event loop's own exec handles them. Without
    // it the dispatcher holds the window's timers back, up to 100 ms at a time (measured).
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::EventLoopExec);
    if (--depth_ == 0) {
        qApp->removeEventFilter(this);
        // The panels are the operator's again as soon as nothing is awaited: the action's next
        // step, or the operator's next click, must not find them held.
        busy_timer_.stop();
        if (view_->is_busy_shown()) view_->hide_busy();
        // Idle once the action that waited has returned to the event loop.
        QTimer::singleShot(0, this, [this] { check_idle(); });
    }
}

void BenchGate::break_off(const std::string& reason) {
    breaking_off_ = reason;
    if (auto* threads = model_->exchange_threads()) threads->break_off_waits(reason);
}

void BenchGate::when_idle(std::function<void()> then) {
    if (depth_ == 0) {
        then();
        return;
    }
    when_idle_.push_back(std::move(then));
}

void BenchGate::check_idle() {
    if (depth_ > 0) return;
    // What waited for the end (RF off after a break-off) runs while waits are still broken
    // off: its read-back is never broken off, but the panels it refreshes do not wait again on
    // the instrument that was silent.
    auto pending = std::move(when_idle_);
    when_idle_.clear();
    for (auto& then : pending) guarded("controller.when_idle()", [&] { then(); });
    if (depth_ > 0 || !when_idle_.empty()) return;
    breaking_off_.reset();
    if (auto* threads = model_->exchange_threads()) threads->resume_waits();
}

void BenchGate::update_busy_line() {
    if (depth_ == 0) return;
    const auto* threads = model_->exchange_threads();
    const auto waiting = threads ? threads->longest_wait() : std::nullopt;
    if (!waiting || waiting->waited_ms < kBusyShownAfter_ms) return;
    view_->show_busy(QString::fromStdString(waiting_text(*waiting)));
}

bool BenchGate::held(QObject* watched) const {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;
    auto* tabs = view_->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    if (!tabs) return false;
    for (int i = 0; i < tabs->count(); ++i) {
        QWidget* page = tabs->widget(i);
        if (page == widget || page->isAncestorOf(widget)) return true;
    }
    return false;
}

bool BenchGate::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            // The panels take no input while an action waits.
            return held(watched);
        default:
            return false;
    }
}

}  // namespace controller
