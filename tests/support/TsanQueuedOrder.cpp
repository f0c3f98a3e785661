// The ordering hook of the ThreadSanitizer build, built into every program there that
// receives queued signals (each test, devenum, devview, the installed-package test's
// application) and into nothing else. Debian's Qt is not instrumented and its futex-based
// mutexes are invisible to the sanitizer, so it cannot see that a queued signal's delivery
// comes after its emission and would report the payload copies as races. Every signal
// emission releases one sync object and every event delivered acquires it, which is the
// ordering Qt's queued delivery really gives; both are registered when the program loads,
// before its application object exists. A race that no signal or lock orders is still
// reported (tests/core/tst_tsan_canary).
#include <sanitizer/tsan_interface.h>

#include <QtCore/QObject>
#include <QtCore/private/qobject_p.h>

namespace {

char g_queuedDeliverySync;

void SignalBegin(QObject*, int, void**)
{
    __tsan_release(&g_queuedDeliverySync);
}

bool EventNotify(void**)
{
    __tsan_acquire(&g_queuedDeliverySync);
    return false;   // not handled: the event is delivered as usual
}

QSignalSpyCallbackSet g_callbacks = {SignalBegin, nullptr, nullptr, nullptr};

const bool g_bRegistered = [] {
    qt_register_signal_spy_callbacks(&g_callbacks);
    return QInternal::registerCallback(QInternal::EventNotifyCallback, EventNotify);
}();

} // namespace
