// Turns SIGINT and SIGTERM (on Windows: Ctrl-C and Ctrl-Break of the console) into a Qt
// signal delivered on the main thread's event loop (the handler only writes one byte to a
// pipe, or queues a call). After the first, the default action is restored, so a second
// Ctrl-C ends the program at once.
#ifndef DEVENUM_STOPSIGNALS_H
#define DEVENUM_STOPSIGNALS_H

#include <QtCore/QObject>

class QSocketNotifier;

class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

signals:
    // nSignal: SIGINT (2) or SIGTERM (15); on Windows Ctrl-C gives 2, Ctrl-Break 15.
    void StopRequested(int nSignal);

private:
    void OnReadable();

    int m_fds[2] = {-1, -1};
    QSocketNotifier* m_pNotifier = nullptr;
};

#endif
