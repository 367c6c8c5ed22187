/*
 * Polls every kInterval_ms on its own QTimer. When the IF, LO or converter link reads as
 * disconnected in the model, it asks the owning panel for a full view update. guarded keeps a
 * failing check from escaping the timer's slot.
 */
#include "controller/link_watch.h"

#include "bench_connection.h"
#include "controller/bench_gate.h"
#include "controller/controller.h"
#include "controller/guarded.h"
#include "controller/subcontroller.h"
#include "controller/sweep.h"
#include "model.h"
#include "widgets/mainwindow.h"

namespace controller {

// As a Qt child of owner, it is destroyed together with it.
LinkWatch::LinkWatch(SubController* owner) : QObject(owner), owner_(owner) {
    setObjectName(QStringLiteral("linkWatch"));
    timer_.setInterval(kInterval_ms);
    connect(&timer_, &QTimer::timeout, this,
            [this] { guarded("controller.check_links()", [this] { check(); }); });
    timer_.start();
}

void LinkWatch::check() {
    Controller& top = *owner_->controller();
    // An action finds a lost link itself, and a sweep ends safely on its own failure.
    if (!owner_->view()->is_connected() || top.gate().waiting() ||
        (top.sweep() && top.sweep()->running()))
        return;
    // The first instrument found down triggers one update and ends the loop, so two links down
    // still give one update.
    for (const auto instrument : {BenchInstrument::IF, BenchInstrument::LO, BenchInstrument::XMU}) {
        if (owner_->model()->is_connected(instrument)) continue;
        owner_->update_view_from_model();
        return;
    }
}

}  // namespace controller
