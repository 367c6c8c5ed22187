#pragma once

#include <QObject>
#include <exception>
#include <iostream>
#include <type_traits>
#include <utility>

#include "errors.h"

namespace controller {

// The standard-error line of a failure that ended `where`.
inline void log_failure(const char* where, const std::exception& e) {
    std::cerr << "ERROR in " << where << ": " << failure_kind(e) << ": " << e.what() << std::endl;
}

// Runs the body of a Qt slot. A failure ends that action only: its description goes to the
// standard error stream and the event loop goes on with the next event.
template <class Body>
void guarded(const char* where, Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
    } catch (const std::exception& e) {
        log_failure(where, e);
    } catch (...) {
        std::cerr << "ERROR in " << where << ": unknown failure" << std::endl;
    }
}

// Whether a receiver can show a failure to the operator (a feature controller can).
template <class Receiver, class = void>
struct shows_failures : std::false_type {};
template <class Receiver>
struct shows_failures<Receiver, std::void_t<decltype(std::declval<Receiver&>().show_failure(
                                    "", std::declval<const std::exception&>()))>> : std::true_type {
};

// Connects a signal to a member slot of `receiver` so that no failure of the slot crosses the
// event loop: the receiver shows it to the operator (show_failure) and it goes to standard
// error. The signal's arguments are not passed on.
template <class Sender, class Signal, class Receiver>
QMetaObject::Connection connect_guarded(Sender* sender, Signal signal, Receiver* receiver,
                                        void (Receiver::*slot)(), const char* where) {
    return QObject::connect(sender, signal, receiver, [receiver, slot, where] {
        try {
            (receiver->*slot)();
        } catch (const std::exception& e) {
            if constexpr (shows_failures<Receiver>::value)
                guarded(where, [&] { receiver->show_failure(where, e); });
            else
                guarded(where, [&] { throw; });
        } catch (...) {
            std::cerr << "ERROR in " << where << ": unknown failure" << std::endl;
        }
    });
}

}  // namespace controller
