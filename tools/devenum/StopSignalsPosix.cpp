/*
 * Passes a stop signal from the handler to the Qt event loop through a pipe. The handler writes
 * the signal number as one byte to the descriptor in g_nWriteFd. The notifier then wakes
 * OnReadable, which drains the pipe, restores the default actions and emits StopRequested.
 */
#include "StopSignals.h"

#include <QtCore/QSocketNotifier>

#include <atomic>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::atomic<int> g_nWriteFd{-1};

void OnSignal(int nSignal)
{
    const int fd = g_nWriteFd.load();
    if (fd >= 0) {
        const char byte = static_cast<char>(nSignal);
        // Nothing to do on failure: a full pipe already holds a pending stop.
        ssize_t ignored = ::write(fd, &byte, 1);
        (void)ignored;
    }
}

void SetHandler(int nSignal, void (*handler)(int))
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(nSignal, &action, nullptr);
}

} // namespace

StopSignals::StopSignals(QObject* parent)
    : QObject(parent)
{
    // Non-blocking matters at both ends: the handler must not hang on a full pipe, and the drain
    // loop must end once the pipe is empty.
    if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_fds[0] = m_fds[1] = -1;
        return;
    }
    // Stored before the handlers are installed, so the first signal finds a pipe.
    g_nWriteFd.store(m_fds[1]);
    m_pNotifier = new QSocketNotifier(m_fds[0], QSocketNotifier::Read, this);
    connect(m_pNotifier, &QSocketNotifier::activated, this, &StopSignals::OnReadable);
    SetHandler(SIGINT, OnSignal);
    SetHandler(SIGTERM, OnSignal);
}

StopSignals::~StopSignals()
{
    if (m_fds[1] >= 0) {
        // The handlers go first, then the descriptor, so that a later signal is not written to a
        // closed pipe.
        SetHandler(SIGINT, SIG_DFL);
        SetHandler(SIGTERM, SIG_DFL);
        g_nWriteFd.store(-1);
    }
    delete m_pNotifier;
    for (int fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

void StopSignals::OnReadable()
{
    // The first signal that arrived is the one the exit status names.
    char buffer[16];
    int nSignal = 0;
    ssize_t n;
    while ((n = ::read(m_fds[0], buffer, sizeof(buffer))) > 0) {
        if (nSignal == 0)
            nSignal = static_cast<unsigned char>(buffer[0]);
    }
    SetHandler(SIGINT, SIG_DFL);
    SetHandler(SIGTERM, SIG_DFL);
    emit StopRequested(nSignal ? nSignal : SIGINT);
}
