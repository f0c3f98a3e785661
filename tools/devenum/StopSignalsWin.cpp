#include "StopSignals.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>

#include <atomic>

#include <windows.h>

namespace {

// Written and read on the main thread only (the console handler runs on a thread of its own
// and only queues a call to the main thread).
StopSignals* g_pInstance = nullptr;
std::atomic<bool> g_bStopAsked{false};

BOOL WINAPI OnConsoleEvent(DWORD nEvent)
{
    if (nEvent != CTRL_C_EVENT && nEvent != CTRL_BREAK_EVENT)
        return FALSE;
    // The second Ctrl-C gets the default action: the program ends at once.
    if (g_bStopAsked.exchange(true))
        return FALSE;
    QCoreApplication* pApp = QCoreApplication::instance();
    if (!pApp)
        return FALSE;
    // Ctrl-C stands for SIGINT, Ctrl-Break for SIGTERM, as the exit status reports them.
    const int nSignal = nEvent == CTRL_C_EVENT ? 2 : 15;
    QMetaObject::invokeMethod(pApp, [nSignal] {
        if (g_pInstance)
            emit g_pInstance->StopRequested(nSignal);
    }, Qt::QueuedConnection);
    return TRUE;
}

} // namespace

StopSignals::StopSignals(QObject* parent)
    : QObject(parent)
{
    g_pInstance = this;
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopSignals::~StopSignals()
{
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    g_pInstance = nullptr;
}

// There is no pipe to drain on Windows: the console handler queues the stop itself.
void StopSignals::OnReadable()
{
}
