// Linked into the test programs of the ThreadSanitizer build only (XMU_TSAN).
//
// Qt's libraries are not instrumented, and Qt orders work between threads with its own QMutex
// (futexes) and atomics, which ThreadSanitizer cannot see. Two orderings that our code relies on
// are told to it here, where the code of these programs calls into Qt:
// - a queued call (QMetaObject::invokeMethod) comes after what its caller did before it;
// - QThread::wait() that saw the thread finish comes after everything the thread did.
// Without them the sanitizer reports, for instance, a job on an instrument's thread reading what
// the GUI thread wrote before queueing it. They add only orderings Qt guarantees; no access is
// hidden.
#include <dlfcn.h>
#include <sanitizer/tsan_interface.h>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QThread>

#include <cstdlib>

namespace {

template <class Function>
Function qt_own(const char* symbol) {
    void* found = dlsym(RTLD_NEXT, symbol);
    if (!found) std::abort();
    return reinterpret_cast<Function>(found);
}

// On the receiving thread, before Qt delivers an event: a queued call takes what its caller
// released on the receiver (below).
bool before_delivery(void** data) {
    auto* receiver = static_cast<QObject*>(data[0]);
    auto* event = static_cast<QEvent*>(data[1]);
    if (event && event->type() == QEvent::MetaCall) __tsan_acquire(receiver);
    return false;  // deliver it as usual
}

const bool registered =
    QInternal::registerCallback(QInternal::EventNotifyCallback, before_delivery);

}  // namespace

bool QMetaObject::invokeMethodImpl(QObject* object, QtPrivate::QSlotObjectBase* slot,
                                   Qt::ConnectionType type, void* ret) {
    using Invoke = bool (*)(QObject*, QtPrivate::QSlotObjectBase*, Qt::ConnectionType, void*);
    static const auto qt_invoke = qt_own<Invoke>(
        "_ZN11QMetaObject16invokeMethodImplEP7QObjectPN9QtPrivate15QSlotObjectBaseEN2Qt14"
        "ConnectionTypeEPv");
    (void)registered;
    __tsan_release(object);
    return qt_invoke(object, slot, type, ret);
}

void QThread::start(Priority priority) {
    using Start = void (*)(QThread*, Priority);
    static const auto qt_start = qt_own<Start>("_ZN7QThread5startENS_8PriorityE");
    // finished() is emitted on the thread itself, after all it ran.
    QObject::connect(
        this, &QThread::finished, this, [this] { __tsan_release(this); }, Qt::DirectConnection);
    qt_start(this, priority);
}

bool QThread::wait(QDeadlineTimer deadline) {
    using Wait = bool (*)(QThread*, QDeadlineTimer);
    static const auto qt_wait = qt_own<Wait>("_ZN7QThread4waitE14QDeadlineTimer");
    const bool finished = qt_wait(this, deadline);
    if (finished) __tsan_acquire(this);
    return finished;
}
