// Base of the test classes that run the library against the fake camera SDK and the
// capturing log sink: it refuses to run unless the library calls the fake, gives each test
// a fresh fake and log, and checks after each test that every handle was destroyed and no
// device was left open. A test executable that uses it lists this header among its
// sources, so that it is run through moc.
#ifndef DEVICEENUMMNG_TESTS_FAKESDKTESTCASE_H
#define DEVICEENUMMNG_TESTS_FAKESDKTESTCASE_H

#include <QtCore/QObject>
#include <QtTest/QtTest>

#include "CapturingLogSink.h"
#include "FakeCameraSdk.h"

class FakeSdkTestCase : public QObject
{
    Q_OBJECT

private slots:
    // A cycle with any other camera SDK would run real discovery on the machine's network.
    void initTestCase() { QVERIFY2(FakeCameraSdk::InUse(), "the library must call the fake camera SDK"); }
    void init()
    {
        FakeCameraSdk::Reset();
        CapturingLogSink::Clear();
    }
    void cleanup()
    {
        QCOMPARE(FakeCameraSdk::HandlesAlive(), 0);
        QCOMPARE(FakeCameraSdk::DevicesOpen(), 0);
        QCOMPARE(FakeCameraSdk::Misuses(), 0);
    }
};

#endif
