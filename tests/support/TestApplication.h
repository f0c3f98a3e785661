// The application object of every test executable. (In the ThreadSanitizer build each
// test also gets the ordering hook of TsanQueuedOrder.cpp, linked in by dem_add_qtest.)
#ifndef DEVICEENUMMNG_TESTS_TESTAPPLICATION_H
#define DEVICEENUMMNG_TESTS_TESTAPPLICATION_H

#include <QtCore/QCoreApplication>
#include <QtTest/QtTest>

class DemTestApplication : public QCoreApplication
{
public:
    DemTestApplication(int& argc, char** argv);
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
