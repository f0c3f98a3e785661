// The SDK's handle functions against a scripted device on a loopback address: answers
// taken only when they match, access and stream registers, codes for misuse, descriptors
// released, and calls from several threads at once. No discovery broadcast is sent here.
// What requests cost in time is in tst_sdk_requests.
#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

#include <atomic>
#include <cstring>
#include <thread>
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

// The kinds of bad datagram that malformedAnswersDropped sends ahead of the real answer. The first
// five are wrong for any request; the last is a well-formed discovery answer and is wrong only for
// a register read.
enum NoiseKind { NoiseShort, NoiseLong, NoiseWrongId, NoiseWrongAck, NoiseBadLength, NoiseOtherCamerasAnswer };

} // namespace

// Needed to use the enum as a table column. The macro has to stand outside the unnamed namespace,
// although the enum is inside it.
Q_DECLARE_METATYPE(NoiseKind)

class TestSdkCalls : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this once before the other slots, and a skip here skips them all: without a
    // loopback address to bind there is no device to talk to.
    void initTestCase()
    {
        LoopbackCamera probe;
        if (!probe.IsRunning())
            QSKIP("no loopback address 127.x.y.z can be bound here");
    }

    void unicastDiscoveryRewritesRecord()
    {
        LoopbackCamera camera;
        // The same record serves as input, with the address to ask, and as output, where
        // MV_CC_GetDeviceInfo puts what the device answered.
        MV_CC_DEVICE_INFO info = RecordFor(camera.Ip());
        info.nTLayerType = 0; // a record filled in by hand holds just the address
        // The handle has to be null before it is created; misuseGetsItsCode shows that any other
        // value is refused.
        void* handle = nullptr;
        QCOMPARE(MV_CC_CreateHandleWithoutLog(&handle, &info), MV_OK);
        QVERIFY(handle != nullptr);
        QCOMPARE(MV_CC_GetDeviceInfo(handle, &info), MV_OK);
        QCOMPARE(info.nTLayerType, MV_GIGE_DEVICE);
        QCOMPARE(info.nMacAddrHigh, 0x025Eu);
        // The scripted device reports its own address as the low part of its MAC address, so this
        // also shows that the answer came from the camera that was asked.
        QCOMPARE(info.nMacAddrLow, camera.Ip());
        QCOMPARE(info.SpecialInfo.stGigEInfo.nCurrentSubNetMask, 0xFF000000u);
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(info.SpecialInfo.stGigEInfo.chUserDefinedName)),
                 QByteArray("loopback"));
        // The local address that reached the device.
        QCOMPARE(info.SpecialInfo.stGigEInfo.nNetExport >> 24, 127u);
        QCOMPARE(MV_CC_DestroyHandle(handle), MV_OK);
    }

    void malformedAnswersDropped_data()
    {
        QTest::addColumn<NoiseKind>("kind");
        QTest::newRow("short") << NoiseShort;
        QTest::newRow("long") << NoiseLong;
        QTest::newRow("wrong id") << NoiseWrongId;
        QTest::newRow("wrong ack code") << NoiseWrongAck;
        QTest::newRow("length field wrong") << NoiseBadLength;
        QTest::newRow("another camera's discovery answer") << NoiseOtherCamerasAnswer;
    }

    // Each real answer comes after a bad datagram: the bad one must neither be taken nor
    // end the wait. Without the real answer, the call fails after its time-out.
    void malformedAnswersDropped()
    {
        QFETCH(NoiseKind, kind);
        LoopbackCamera camera;
        // Differs from the 0x11111111 that the noise carries, so the value read at the end shows
        // which datagram was taken.
        camera.SetRegister(mvgige::kRegStreamDestination, 0xEF010203);
        // Claims another address and another name, so a record filled from it can be recognised by
        // either.
        const Bytes fake = LoopbackCamera::Payload(0x0A0A0A0A, "impostor");
        // Called with the command code and id of a request, so the noise can be right in
        // everything except the one thing under test. The captures are copies, which keeps the
        // function independent of this scope.
        camera.SetNoise([kind, fake](uint16_t nCode, uint16_t nId) {
            // An acknowledge has the code of its command plus one: 0x0002 gives 0x0003, and 0x0080
            // gives 0x0081.
            const uint16_t nAck = uint16_t(nCode + 1);
            // A payload that suits the command, so that a datagram built from it cannot be
            // rejected for its contents.
            const Bytes good = nCode == 0x0002 ? fake : Bytes{0x11, 0x11, 0x11, 0x11};
            Bytes b;
            switch (kind) {
            // Four bytes, half a header, with the right code in its usual place: a parser that
            // looked at the code before the size would be misled.
            case NoiseShort: b = Bytes{0x00, 0x00, uint8_t(nAck >> 8), uint8_t(nAck)}; break;
            case NoiseLong: b = Ack(0, nAck, nId, Bytes(600, 0x22)); break;
            case NoiseWrongId: b = Ack(0, nAck, uint16_t(nId + 1), good); break;
            // Swaps the two codes: a discovery is answered as a register read and a register read
            // as a discovery.
            case NoiseWrongAck: b = Ack(0, nCode == 0x0002 ? 0x0081 : 0x0003, nId, good); break;
            case NoiseBadLength:
                b = Ack(0, nAck, nId, good);
                // Raises the low byte of the length field only. For a register read it goes from 4
                // to 8, while 4 bytes follow.
                b[5] = uint8_t(b[5] + 4);
                break;
            // To a discovery request this answer matches in code and id, so it may well be
            // accepted. That is why the check of the name below leaves this kind out.
            case NoiseOtherCamerasAnswer:
                b = Ack(0, 0x0003, nId, fake); // right id, wrong command
                break;
            }
            return std::vector<Bytes>{b};
        });

        MV_CC_DEVICE_INFO info = RecordFor(camera.Ip());
        void* handle = nullptr;
        QCOMPARE(MV_CC_CreateHandleWithoutLog(&handle, &info), MV_OK);
        QCOMPARE(MV_CC_GetDeviceInfo(handle, &info), MV_OK);
        // Noise is passed over; a discovery answer with the right id (from the asked
        // address) is taken, but never moves the record to the address it claims.
        QCOMPARE(info.SpecialInfo.stGigEInfo.nCurrentIp, camera.Ip());
        if (kind != NoiseOtherCamerasAnswer)
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(info.SpecialInfo.stGigEInfo.chUserDefinedName)),
                     QByteArray("loopback"));
        MV_CC_DestroyHandle(handle);
        handle = nullptr;
        // The record is made afresh because MV_CC_GetDeviceInfo has rewritten it. The second half
        // of the test then repeats the noise for register reads.
        info = RecordFor(camera.Ip());
        QCOMPARE(MV_CC_CreateHandleWithoutLog(&handle, &info), MV_OK);
        camera.SetRegister(mvgige::kRegControlPrivilege, 0);
        QCOMPARE(MV_CC_OpenDevice(handle, MV_ACCESS_Monitor, 0), MV_OK);
        MV_CC_INT_VALUE value{};
        QCOMPARE(MV_CC_GetIntValue(handle, "GevSCDA", &value), MV_OK);
        // With a wrong id, for instance, the noise is a complete answer with the value 0x11111111;
        // taking it would show here.
        QCOMPARE(value.nCurValue, 0xEF010203u);
        MV_CC_CloseDevice(handle);
        MV_CC_DestroyHandle(handle);
    }

    void accessFollowsControlPrivilege_data()
    {
        QTest::addColumn<uint>("privilege");
        QTest::addColumn<uint>("status");
        QTest::addColumn<uint>("mode");
        QTest::addColumn<bool>("accessible");
        // Only a privilege register that reads 0 counts as free for control. The rows after it try
        // other values one at a time.
        QTest::newRow("free, control") << 0u << 0u << MV_ACCESS_Control << true;
        QTest::newRow("held for control") << 2u << 0u << MV_ACCESS_Control << false;
        QTest::newRow("held exclusively") << 1u << 0u << MV_ACCESS_Control << false;
        // Neither of the two values above, yet the camera does not count as free: the whole
        // register has to be 0, not just the bits for control and exclusive access.
        QTest::newRow("switchover bit only") << 4u << 0u << MV_ACCESS_Control << false;
        // The register would read 0, but the device refuses the read. An unknown privilege must
        // not be taken for a free camera.
        QTest::newRow("read refused") << 0u << 0x8006u << MV_ACCESS_Control << false;
        // Monitoring does not need the control privilege, so a camera held by someone else is
        // still accessible this way.
        QTest::newRow("held, monitor") << 2u << 0u << MV_ACCESS_Monitor << true;
        // The camera is free, so the refusal comes from the mode alone.
        QTest::newRow("exclusive mode not offered") << 0u << 0u << 1u << false;
    }

    void accessFollowsControlPrivilege()
    {
        QFETCH(uint, privilege);
        QFETCH(uint, status);
        QFETCH(uint, mode);
        QFETCH(bool, accessible);
        LoopbackCamera camera;
        camera.SetRegister(mvgige::kRegControlPrivilege, privilege);
        camera.SetStatus(uint16_t(status));
        MV_CC_DEVICE_INFO info = RecordFor(camera.Ip());
        // A copy to compare with afterwards: the call takes a pointer to the caller's record but
        // must not write to it.
        const MV_CC_DEVICE_INFO before = info;
        QCOMPARE(MV_CC_IsDeviceAccessible(&info, mode), accessible);
        QVERIFY(std::memcmp(&info, &before, sizeof info) == 0);
    }

    // The stream target, one register per request; the port is the low 16 bits.
    void monitorReadGivesStreamTarget()
    {
        LoopbackCamera camera;
        // Someone else holds control. Opening for monitoring has to work all the same, since
        // watching another program's stream is the case tested here.
        camera.SetRegister(mvgige::kRegControlPrivilege, 2);
        camera.SetRegister(mvgige::kRegStreamDestination, 0xEFC0000A);
        // The upper half 0x8001 does not belong to the port and must be masked off, which leaves
        // 0xC355.
        camera.SetRegister(mvgige::kRegStreamPort, 0x8001C355);
        MV_CC_DEVICE_INFO info = RecordFor(camera.Ip());
        void* handle = nullptr;
        QCOMPARE(MV_CC_CreateHandleWithoutLog(&handle, &info), MV_OK);
        QCOMPARE(MV_CC_OpenDevice(handle, MV_ACCESS_Monitor, 0), MV_OK);
        MV_CC_INT_VALUE value;
        // Filled with a pattern so that the zero expected in nReserved has to come from the call.
        std::memset(&value, 0x5A, sizeof value);
        QCOMPARE(MV_CC_GetIntValue(handle, "GevSCDA", &value), MV_OK);
        QCOMPARE(value.nCurValue, 0xEFC0000Au);
        QCOMPARE(value.nReserved[0], 0u);
        QCOMPARE(MV_CC_GetIntValue(handle, "GevSCPHostPort", &value), MV_OK);
        QCOMPARE(value.nCurValue, 0xC355u);
        // 4 bytes are a single address. A request for both registers at once would have made this
        // 8.
        QCOMPARE(camera.LargestReadPayload(), 4);
        QCOMPARE(MV_CC_CloseDevice(handle), MV_OK);
        // Closed: no more reads through this handle.
        QCOMPARE(MV_CC_GetIntValue(handle, "GevSCDA", &value), MV_ERR_CALL_ORDER);
        QCOMPARE(MV_CC_DestroyHandle(handle), MV_OK);
    }

    void misuseGetsItsCode_data()
    {
        // The number selects the case in misuseGetsItsCode, so a new row needs a case with the
        // same number.
        QTest::addColumn<int>("step");
        QTest::addColumn<int>("code");
        QTest::newRow("create: handle not null") << 0 << int(MV_ERR_INVALID_PARAMETER);
        QTest::newRow("create: no record") << 1 << int(MV_ERR_INVALID_PARAMETER);
        QTest::newRow("create: USB record") << 2 << int(MV_ERR_NOT_SUPPORTED);
        QTest::newRow("open: control mode") << 3 << int(MV_ERR_NOT_SUPPORTED);
        QTest::newRow("read: unknown feature") << 4 << int(MV_ERR_NOT_SUPPORTED);
        QTest::newRow("read: not open") << 5 << int(MV_ERR_CALL_ORDER);
        QTest::newRow("open: twice") << 6 << int(MV_ERR_CALL_ORDER);
        QTest::newRow("close: not open") << 7 << int(MV_ERR_CALL_ORDER);
        QTest::newRow("any: destroyed handle") << 8 << int(MV_ERR_INVALID_HANDLE);
        QTest::newRow("destroy: twice") << 9 << int(MV_ERR_INVALID_HANDLE);
        QTest::newRow("info: address 0") << 10 << int(MV_ERR_INVALID_PARAMETER);
        QTest::newRow("info: broadcast address") << 11 << int(MV_ERR_INVALID_PARAMETER);
        QTest::newRow("any: null handle") << 12 << int(MV_ERR_INVALID_HANDLE);
        QTest::newRow("enumerate: no list") << 13 << int(MV_ERR_INVALID_PARAMETER);
        QTest::newRow("read: no record") << 14 << int(MV_ERR_INVALID_PARAMETER);
    }

    void misuseGetsItsCode()
    {
        QFETCH(int, step);
        QFETCH(int, code);
        LoopbackCamera camera;
        camera.SetRegister(mvgige::kRegControlPrivilege, 0);
        MV_CC_DEVICE_INFO info = RecordFor(camera.Ip());
        void* handle = nullptr;
        // Each step starts from a valid handle that is not yet open, on a camera that is free and
        // answers. The misuse in the step is then the only possible reason for an error.
        QCOMPARE(MV_CC_CreateHandleWithoutLog(&handle, &info), MV_OK);
        MV_CC_INT_VALUE value{};
        int nCode = MV_OK;
        switch (step) {
        // The handle still holds the one created above, and creating over it would lose that one.
        case 0: nCode = MV_CC_CreateHandleWithoutLog(&handle, &info); break;
        case 1: {
            void* other = nullptr;
            // A failed create must leave the output null, so the caller has nothing to destroy.
            nCode = MV_CC_CreateHandleWithoutLog(&other, nullptr);
            QVERIFY(other == nullptr);
            break;
        }
        case 2: {
            MV_CC_DEVICE_INFO usb = info;
            usb.nTLayerType = MV_USB_DEVICE;
            void* other = nullptr;
            nCode = MV_CC_CreateHandleWithoutLog(&other, &usb);
            QVERIFY(other == nullptr);
            break;
        }
        // The camera is free, so the code means that this kind of opening is not offered, not that
        // access was denied.
        case 3: nCode = MV_CC_OpenDevice(handle, MV_ACCESS_Control, 0); break;
        case 4:
            // Opened first, because on a closed handle the code would be MV_ERR_CALL_ORDER, as
            // step 5 shows, and the feature name would never matter.
            QCOMPARE(MV_CC_OpenDevice(handle, MV_ACCESS_Monitor, 0), MV_OK);
            nCode = MV_CC_GetIntValue(handle, "Width", &value);
            break;
        case 5: nCode = MV_CC_GetIntValue(handle, "GevSCDA", &value); break;
        case 6:
            QCOMPARE(MV_CC_OpenDevice(handle, MV_ACCESS_Monitor, 0), MV_OK);
            nCode = MV_CC_OpenDevice(handle, MV_ACCESS_Monitor, 0);
            break;
        case 7: nCode = MV_CC_CloseDevice(handle); break;
        // After the destroy the old value is still passed in. Reading information, opening and
        // closing must all recognise it as unknown and give the same code.
        case 8:
            QCOMPARE(MV_CC_DestroyHandle(handle), MV_OK);
            nCode = MV_CC_GetDeviceInfo(handle, &info);
            QCOMPARE(MV_CC_OpenDevice(handle, MV_ACCESS_Monitor, 0), nCode);
            QCOMPARE(MV_CC_CloseDevice(handle), nCode);
            // Cleared so that the cleanup at the end does not destroy the handle a second time.
            handle = nullptr;
            break;
        case 9:
            QCOMPARE(MV_CC_DestroyHandle(handle), MV_OK);
            nCode = MV_CC_DestroyHandle(handle);
            handle = nullptr;
            break;
        case 10:
        case 11: {
            MV_CC_DEVICE_INFO bad = RecordFor(step == 10 ? 0u : 0xFFFFFFFFu);
            void* other = nullptr;
            QCOMPARE(MV_CC_CreateHandleWithoutLog(&other, &bad), MV_OK);
            nCode = MV_CC_GetDeviceInfo(other, &bad);
            MV_CC_DestroyHandle(other);
            break;
        }
        case 12: nCode = MV_CC_GetIntValue(nullptr, "GevSCDA", &value); break;
        case 13: nCode = MV_CC_EnumDevices(MV_GIGE_DEVICE, nullptr); break;
        case 14:
            // With the device open, the missing output record is the only thing wrong.
            QCOMPARE(MV_CC_OpenDevice(handle, MV_ACCESS_Monitor, 0), MV_OK);
            nCode = MV_CC_GetIntValue(handle, "GevSCDA", nullptr);
            break;
        }
        QCOMPARE(nCode, code);
        // The QByteArray on one side makes this a comparison of the texts; two plain pointers
        // would be compared as addresses.
        QVERIFY(MvSdkErrorMeaning(nCode) != QByteArray("unknown code"));
        if (handle != nullptr)
            QCOMPARE(MV_CC_DestroyHandle(handle), MV_OK); // also closes an open device
    }

    // Enumerating without the GigE bit touches no network and lists nothing.
    void usbOnlyEnumerationIsEmpty()
    {
        MV_CC_DEVICE_INFO_LIST list;
        // Filled with 0xFF, so the count of 0 and the null pointers must have been written by the
        // call. The first and last entries stand for the whole array.
        std::memset(&list, 0xFF, sizeof list);
        QCOMPARE(MV_CC_EnumDevices(MV_USB_DEVICE, &list), MV_OK);
        QCOMPARE(list.nDeviceNum, 0u);
        QVERIFY(list.pDeviceInfo[0] == nullptr && list.pDeviceInfo[MV_MAX_DEVICE_NUM - 1] == nullptr);
    }

    void descriptorsReleased()
    {
        // Both cameras are set up before the first count, so that the descriptors they hold are
        // part of both counts and cancel out.
        LoopbackCamera camera;
        LoopbackCamera silent;
        silent.SetSilent(true);
        camera.SetRegister(mvgige::kRegControlPrivilege, 0);
        camera.SetRegister(mvgige::kRegStreamDestination, 1);
        const int nBefore = OpenDescriptors();
        for (int i = 0; i < 20; ++i) {
            MV_CC_DEVICE_INFO info = RecordFor(camera.Ip());
            void* handle = nullptr;
            QCOMPARE(MV_CC_CreateHandleWithoutLog(&handle, &info), MV_OK);
            QCOMPARE(MV_CC_GetDeviceInfo(handle, &info), MV_OK);
            QVERIFY(MV_CC_IsDeviceAccessible(&info, MV_ACCESS_Control));
            QCOMPARE(MV_CC_OpenDevice(handle, MV_ACCESS_Monitor, 0), MV_OK);
            // Even rounds close the device before the destroy, odd rounds leave that to the
            // destroy. With 20 rounds even one descriptor lost per round is plain to see.
            if (i % 2 == 0)
                QCOMPARE(MV_CC_CloseDevice(handle), MV_OK);
            QCOMPARE(MV_CC_DestroyHandle(handle), MV_OK); // odd rounds: destroyed while open
        }
        MV_CC_DEVICE_INFO info = RecordFor(silent.Ip());
        void* handle = nullptr;
        QCOMPARE(MV_CC_CreateHandleWithoutLog(&handle, &info), MV_OK);
        // The silent camera covers the path of failure: an open that ends in a time-out must give
        // back what it had opened. The handle itself stays valid and is destroyed as usual.
        QCOMPARE(MV_CC_OpenDevice(handle, MV_ACCESS_Monitor, 0), MV_ERR_TIMEOUT);
        QCOMPARE(MV_CC_DestroyHandle(handle), MV_OK);
        QCOMPARE(OpenDescriptors(), nBefore);
    }

    // One handle used by several threads while others create, probe and destroy; the
    // handle destroyed under a running reader stays valid until that reader's call ends.
    void callsFromSeveralThreads()
    {
        LoopbackCamera camera;
        camera.SetRegister(mvgige::kRegControlPrivilege, 0);
        camera.SetRegister(mvgige::kRegStreamDestination, 0xE0000001);
        camera.SetRegister(mvgige::kRegStreamPort, 4000);
        MV_CC_DEVICE_INFO info = RecordFor(camera.Ip());
        void* shared = nullptr;
        QCOMPARE(MV_CC_CreateHandleWithoutLog(&shared, &info), MV_OK);
        QCOMPARE(MV_CC_OpenDevice(shared, MV_ACCESS_Monitor, 0), MV_OK);

        // The threads only count what went wrong and the main thread checks the sum, because a
        // QCOMPARE that fails inside a lambda would return from that lambda alone and not end the
        // test.
        std::atomic<int> nWrong{0};
        std::atomic<bool> bStop{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t) {
            threads.emplace_back([&] {
                // Each reader has a record of its own; the handle is all they share.
                MV_CC_INT_VALUE v;
                for (;;) {
                    const int nCode = MV_CC_GetIntValue(shared, "GevSCDA", &v);
                    // Destroyed by the main thread: unknown from then on, or found just
                    // before and already closed.
                    if (nCode == MV_ERR_INVALID_HANDLE || nCode == MV_ERR_CALL_ORDER)
                        return;
                    // Answers must not get mixed up between threads: a reader that took another
                    // one's answer would see a wrong value or an error.
                    if (nCode != MV_OK || v.nCurValue != 0xE0000001u)
                        ++nWrong;
                }
            });
        }
        // Works on handles of its own while the readers are busy, so the creation and destruction
        // of handles run alongside lookups of the shared one.
        threads.emplace_back([&] {
            while (!bStop) {
                MV_CC_DEVICE_INFO mine = RecordFor(camera.Ip());
                void* h = nullptr;
                if (MV_CC_CreateHandleWithoutLog(&h, &mine) != MV_OK || MV_CC_GetDeviceInfo(h, &mine) != MV_OK)
                    ++nWrong;
                if (!MV_CC_IsDeviceAccessible(&mine, MV_ACCESS_Control))
                    ++nWrong;
                MV_CC_DestroyHandle(h);
            }
        });
        QTest::qWait(300);
        // The readers do not look at bStop; losing the handle is what ends their loops, so this
        // has to come before the joins. bStop is for the fourth thread only.
        QCOMPARE(MV_CC_DestroyHandle(shared), MV_OK);
        bStop = true;
        for (std::thread& t : threads)
            t.join();
        // Read after all the joins, so no thread can add to it any more.
        QCOMPARE(nWrong.load(), 0);
    }
};

// As the class is defined in this source file, the moc code generated for it is included below it.
DEM_TEST_MAIN(TestSdkCalls)
#include "tst_sdk_calls.moc"
