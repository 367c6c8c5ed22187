#pragma once

// Start-up marks, for finding where the time to the first picture goes. With XMU_STARTUP_TRACE
// set in the environment, each mark writes one line to standard error:
//   "startup <ms since the first mark> +<ms since the previous mark>
//    cpu <process CPU ms> +<CPU ms since the previous mark> <what>"
// and the first paint of the watched window writes "startup ... first paint" (and ends the
// event loop when the variable says "quit", for profilers that follow a whole run). The CPU times
// hold still on a busy machine, where the wall times do not. Without the variable a mark costs
// one test of a flag.
//
// Header only and Qt Widgets only, so that the start-up benchmark's minimal window, which links
// nothing of this program, marks its first paint the same way.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace startup_trace {

inline bool enabled() {
    static const bool on = std::getenv("XMU_STARTUP_TRACE") != nullptr;
    return on;
}

// CPU time of the whole process so far, in milliseconds (dynamic loading before main included).
inline double process_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

inline void mark(const char* what) {
    if (!enabled()) return;
    static QElapsedTimer clock;
    static qint64 previous_ns = 0;
    static double previous_cpu_ms = 0.0;
    if (!clock.isValid()) clock.start();
    const qint64 now_ns = clock.nsecsElapsed();
    const double cpu_ms = process_cpu_ms();
    std::fprintf(stderr, "startup %8.2f +%7.2f cpu %8.2f +%7.2f %s\n", now_ns / 1e6,
                 (now_ns - previous_ns) / 1e6, cpu_ms, cpu_ms - previous_cpu_ms, what);
    std::fflush(stderr);
    previous_ns = now_ns;
    previous_cpu_ms = cpu_ms;
}

// Marks "first paint" once `window` has been drawn whole and handed to the screen for the
// first time: after the first expose of its native window, which Qt answers by painting every
// widget of it and flushing the picture.
class FirstPaint : public QObject {
  public:
    explicit FirstPaint(QWidget* window) : QObject(window), window_(window) {
        window->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ && event->type() == QEvent::Show && window_->windowHandle()) {
            window_->removeEventFilter(this);
            window_->windowHandle()->installEventFilter(this);
        } else if (watched != window_ && event->type() == QEvent::Expose &&
                   window_->windowHandle()->isExposed()) {
            watched->removeEventFilter(this);
            // Handled here, once, so that the mark comes after the painting it causes.
            QCoreApplication::sendEvent(watched, event);
            mark("first paint");
            if (qgetenv("XMU_STARTUP_TRACE") == "quit") QCoreApplication::quit();
            return true;
        }
        return false;
    }

  private:
    QWidget* window_;
};

inline void watch_first_paint(QWidget* window) {
    if (enabled()) new FirstPaint(window);
}

}  // namespace startup_trace
