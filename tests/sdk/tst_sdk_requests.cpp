// What one request of the SDK's handle functions costs as a user sees it, against a
// scripted device on a loopback address: the time-out and attempts of a device that does
// not answer, noise or a flood that must not hold a call longer, an error status that
// ends a request at once, a device that drops the first requests, answers only from the
// address asked, and a record that keeps that address. No discovery broadcast is sent.
#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

#include <cstring>
#include <vector>

#include "CameraSdk.h"
#include "GvcpSocket.h"
#include "LoopbackCamera.h"
#include "MvErrorCodes.h"
#include "SdkTestSupport.h"
#include "TestApplication.h"

namespace {

using gvcptest::Ack;
using gvcptest::Bytes;

// How the scripted device treats the requests of the call under test.
enum Behaviour { Silent, DropsFirst, DropsFirstTwo, RefusesWithStatus, AnswersFromOtherAddress };
enum Call { CallGetDeviceInfo, CallIsDeviceAccessible, CallOpenDevice, CallGetIntValue };

} // namespace

Q_DECLARE_METATYPE(Behaviour)
Q_DECLARE_METATYPE(Call)

class TestSdkRequests : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        LoopbackCamera probe;
        if (!probe.IsRunning())
            QSKIP("no loopback address 127.x.y.z can be bound here");
    }

    // Noise but never an answer (the register is unmapped): the read fails after every
    // attempt instead of taking a value from the noise.
    void onlyNoiseTimesOut()
    {
        LoopbackCamera camera;
        camera.SetNoise([](uint16_t nCode, uint16_t nId) {
            return std::vector<Bytes>{Ack(0, uint16_t(nCode + 1), uint16_t(nId ^ 0x8000), Bytes(4, 0))};
        });
        MV_CC_DEVICE_INFO info = RecordFor(camera.Ip());
        QVERIFY(!MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control));
        QCOMPARE(camera.Requests(), kAttempts);
    }

    // A camera that claims another address in its answer (behind address translation, or
    // a wrong or hostile answer) keeps being asked at the address that reached it.
    void unicastAnswerKeepsTheAskedAddress_data()
    {
        QTest::addColumn<uint>("claimed");
        QTest::newRow("another network") << 0xC0000214u; // 192.0.2.20
        QTest::newRow("this host") << 0x7F000001u;
        QTest::newRow("no address") << 0u;
    }

    void unicastAnswerKeepsTheAskedAddress()
    {
        QFETCH(uint, claimed);
        LoopbackCamera camera;
        camera.SetRegister(mvgige::kRegControlPrivilege, 0);
        camera.SetDiscoveryPayload(LoopbackCamera::Payload(claimed, "translated"));
        MV_CC_DEVICE_INFO info = RecordFor(camera.Ip());
        void* handle = nullptr;
        QCOMPARE(MV_CC_CreateHandleWithoutLog(&handle, &info), MV_OK);
        QCOMPARE(MV_CC_GetDeviceInfo(handle, &info), MV_OK);
        QCOMPARE(info.SpecialInfo.stGigEInfo.nCurrentIp, camera.Ip());
        QCOMPARE(info.SpecialInfo.stGigEInfo.nNetExport >> 24, 127u);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(info.SpecialInfo.stGigEInfo.chUserDefinedName)),
                 QByteArray("translated"));
        // The handle's copy too: the next refresh asks the same address again.
        QCOMPARE(MV_CC_GetDeviceInfo(handle, &info), MV_OK);
        QCOMPARE(camera.Requests(), 2);
        QVERIFY(MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control));
        QCOMPARE(camera.Requests(), 3);
        QCOMPARE(MV_CC_DestroyHandle(handle), MV_OK);
    }

    // What one request costs as a user sees it: a device that never answers (or answers
    // only from another address) ends the request after 3 x 200 ms; one that drops the
    // first requests is still reached by the next attempt; an error status ends the
    // request at once.
    void requestBudget_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<Behaviour>("behaviour");
        QTest::addColumn<int>("code");     // for IsDeviceAccessible: MV_OK for true, else false
        QTest::addColumn<int>("requests"); // requests the device receives
        QTest::addColumn<int>("minMs");
        QTest::addColumn<int>("maxMs");
        const struct
        {
            const char* name;
            Call call;
        } calls[] = {{"GetDeviceInfo", CallGetDeviceInfo},
                     {"IsDeviceAccessible", CallIsDeviceAccessible},
                     {"OpenDevice", CallOpenDevice},
                     {"GetIntValue", CallGetIntValue}};
        for (const auto& c : calls) {
            const QByteArray n(c.name);
            QTest::newRow(n + ": silent") << c.call << Silent << int(MV_ERR_TIMEOUT) << kAttempts
                                          << kSilentBudgetMs - 20 << kSilentBudgetMs + kSlackMs;
            QTest::newRow(n + ": drops the first") << c.call << DropsFirst << int(MV_OK) << 2 << kAttemptMs - 20
                                                   << kAttemptMs + kSlackMs;
            QTest::newRow(n + ": drops the first two") << c.call << DropsFirstTwo << int(MV_OK) << 3
                                                       << 2 * kAttemptMs - 20 << 2 * kAttemptMs + kSlackMs;
            QTest::newRow(n + ": error status") << c.call << RefusesWithStatus << int(MV_ERR_DEVICE_STATUS) << 1 << 0
                                                << 150;
            QTest::newRow(n + ": answers from another address")
                << c.call << AnswersFromOtherAddress << int(MV_ERR_TIMEOUT) << kAttempts << kSilentBudgetMs - 20
                << kSilentBudgetMs + kSlackMs;
        }
    }

    void requestBudget()
    {
        QFETCH(Call, call);
        QFETCH(Behaviour, behaviour);
        QFETCH(int, code);
        QFETCH(int, requests);
        QFETCH(int, minMs);
        QFETCH(int, maxMs);
        LoopbackCamera camera;
        camera.SetRegister(mvgige::kRegControlPrivilege, 0);
        camera.SetRegister(mvgige::kRegStreamDestination, 0xC0000201);
        MV_CC_DEVICE_INFO info = RecordFor(camera.Ip());
        void* handle = nullptr;
        QCOMPARE(MV_CC_CreateHandleWithoutLog(&handle, &info), MV_OK);
        if (call == CallGetIntValue)
            QCOMPARE(MV_CC_OpenDevice(handle, MV_ACCESS_Monitor, 0), MV_OK);
        switch (behaviour) {
        case Silent: camera.SetSilent(true); break;
        case DropsFirst: camera.SetDropFirst(1); break;
        case DropsFirstTwo: camera.SetDropFirst(2); break;
        case RefusesWithStatus: camera.SetStatus(0x8006); break;
        case AnswersFromOtherAddress: camera.SetAnswerFromOtherAddress(true); break;
        }
        const int nBefore = camera.Requests();
        QElapsedTimer timer;
        timer.start();
        int nCode = MV_OK;
        MV_CC_INT_VALUE value{};
        switch (call) {
        case CallGetDeviceInfo: nCode = MV_CC_GetDeviceInfo(handle, &info); break;
        case CallIsDeviceAccessible:
            nCode = MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control) ? MV_OK : -1;
            if (code != MV_OK)
                code = -1;
            break;
        case CallOpenDevice: nCode = MV_CC_OpenDevice(handle, MV_ACCESS_Monitor, 0); break;
        case CallGetIntValue: nCode = MV_CC_GetIntValue(handle, "GevSCDA", &value); break;
        }
        const qint64 nElapsed = timer.elapsed();
        QCOMPARE(nCode, code);
        QCOMPARE(camera.Requests() - nBefore, requests);
        QVERIFY2(nElapsed >= minMs && nElapsed <= maxMs, qPrintable(QString::number(nElapsed)));
        if (call == CallGetIntValue && code == MV_OK)
            QCOMPARE(value.nCurValue, 0xC0000201u);
        MV_CC_DestroyHandle(handle);
    }

    // A device (or anyone sending with its address) that floods the requester with
    // malformed datagrams faster than they can be read must not hold the call past its
    // time-out: the wait ends at the deadline even while datagrams keep arriving.
    void floodOfMalformedDatagramsKeepsTheTimeout()
    {
        LoopbackCamera camera;
        camera.SetSilent(true);
        camera.SetFlood(3 * kSilentBudgetMs, 4);
        MV_CC_DEVICE_INFO info = RecordFor(camera.Ip());
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control));
        const qint64 nElapsed = timer.elapsed();
        // Generous slack for sanitizer builds on a loaded machine; without the bound the call
        // lasts as long as the flood (three budgets).
        QVERIFY2(nElapsed <= kSilentBudgetMs + kSlackMs, qPrintable(QString::number(nElapsed)));
    }
};

DEM_TEST_MAIN(TestSdkRequests)
#include "tst_sdk_requests.moc"
