// The application object of every test executable.
//
// In the ThreadSanitizer build it teaches the sanitizer the ordering that Qt's queued
// signal delivery provides (Debian's Qt is not instrumented, and its futex-based mutexes
// are invisible to the sanitizer): every signal emission releases one sync object, and
// every event delivered in the application's thread acquires it. Nothing else is hidden:
// a race between two accesses in our own code that no signal or lock orders is still
// reported (the canary test proves it).
#ifndef DEVICEENUMMNG_TESTS_TESTAPPLICATION_H
#define DEVICEENUMMNG_TESTS_TESTAPPLICATION_H

#include <QtCore/QCoreApplication>
#include <QtTest/QtTest>

class DemTestApplication : public QCoreApplication
{
public:
    DemTestApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

#define DEM_TEST_MAIN(TestObject)                                   \
    int main(int argc, char** argv)                                 \
    {                                                               \
        DemTestApplication app(argc, argv);                         \
        app.setAttribute(Qt::AA_Use96Dpi, true);                    \
        TestObject tc;                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                  \
        return QTest::qExec(&tc, argc, argv);                       \
    }

#endif
