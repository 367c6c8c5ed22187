#pragma once

#include <QObject>
#include <exception>
#include <iostream>
#include <utility>

#include "errors.h"

namespace controller {

// Runs the body of a Qt slot. A failure ends that action only: its description goes to the
// standard error stream and the event loop goes on with the next event.
template <class Body>
void guarded(const char* where, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& e) {
        std::cerr << "ERROR in " << where << ": " << failure_kind(e) << ": " << e.what()
                  << std::endl;
    } catch (...) {
        std::cerr << "ERROR in " << where << ": unknown failure" << std::endl;
    }
}

// Connects a signal to a member slot of `receiver` through guarded(), so that no failure of
// the slot crosses the event loop. The signal's arguments are not passed on.
template <class Sender, class Signal, class Receiver>
QMetaObject::Connection connect_guarded(Sender* sender, Signal signal, Receiver* receiver,
                                        void (Receiver::*slot)(), const char* where) {
    return QObject::connect(sender, signal, receiver, [receiver, slot, where] {
        guarded(where, [&] { (receiver->*slot)(); });
    });
}

}  // namespace controller
