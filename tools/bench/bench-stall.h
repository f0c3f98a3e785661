// What the benchmarks of the application's thread share: elapsed milliseconds, medians, and
// the thread's longest stall while a request is out (the largest gap between the ticks of
// a 1 ms timer that the thread runs).
#ifndef BENCH_STALL_H
#define BENCH_STALL_H

#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <algorithm>
#include <vector>

inline double Ms(const QElapsedTimer& t)
{
    return static_cast<double>(t.nsecsElapsed()) / 1e6;
}

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

// A 1 ms timer whose every tick raises *pLongestMs to the time since the previous tick.
// Start starts the timer; Begin starts the gap counted before the first tick; Mark raises
// *pLongestMs to the gap so far, where the thread was held outside the event loop.
class StallWatch
{
public:
    explicit StallWatch(double* pLongestMs) : m_pLongestMs(pLongestMs)
    {
        m_ticker.setInterval(1);
        m_ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_ticker, &QTimer::timeout, [this] {
            Mark();
            m_sinceTick.restart();
        });
    }
    void Start() { m_ticker.start(); }
    void Stop() { m_ticker.stop(); }
    void Begin() { m_sinceTick.start(); }
    void Mark() { *m_pLongestMs = std::max(*m_pLongestMs, Ms(m_sinceTick)); }

private:
    double* m_pLongestMs;
    QElapsedTimer m_sinceTick;
    QTimer m_ticker;
};

#endif
