#include "TestApplication.h"

#if defined(__SANITIZE_THREAD__)
#  define DEM_TSAN 1
#elif defined(__has_feature)
#  if __has_feature(thread_sanitizer)
#    define DEM_TSAN 1
#  endif
#endif

#if defined(DEM_TSAN)
#include <sanitizer/tsan_interface.h>

#include <QtCore/private/qobject_p.h>

namespace {

char g_queuedDeliverySync;

void SignalBegin(QObject*, int, void**)
{
    __tsan_release(&g_queuedDeliverySync);
}

QSignalSpyCallbackSet g_callbacks = {SignalBegin, nullptr, nullptr, nullptr};

} // namespace
#endif

DemTestApplication::DemTestApplication(int& argc, char** argv)
    : QCoreApplication(argc, argv)
{
#if defined(DEM_TSAN)
    qt_register_signal_spy_callbacks(&g_callbacks);
#endif
}

bool DemTestApplication::notify(QObject* receiver, QEvent* event)
{
#if defined(DEM_TSAN)
    __tsan_acquire(&g_queuedDeliverySync);
#endif
    return QCoreApplication::notify(receiver, event);
}
