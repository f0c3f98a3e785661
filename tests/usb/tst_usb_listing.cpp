// The USB listing's own parts, linked in directly: a listing on a system that gives no
// thread still lists every camera and throws nothing at its caller (the GigE results of
// the same enumeration depend on it), and the device's stated response time is held to
// the bounds that keep every wait short.
#include <QtTest/QtTest>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>

#include <libusb.h>

#include "FakeUsbCamera.h"
#include "TestApplication.h"
#include "UsbControl.h"
#include "UsbListing.h"
#include "UsbTestSupport.h"

using namespace usbtest;

// Every std::thread this executable's code (the listing included) starts goes through
// here (the link wraps std::thread::_M_start_thread): while g_failStarts is more than 0,
// that many starts fail as on a system out of threads.
namespace {
std::atomic<int> g_failStarts{0};
}

extern "C" {
void __real__ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE(void* pThread,
                                                                                                   void* pState,
                                                                                                   void (*pDep)());
void __wrap__ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE(void* pThread,
                                                                                                   void* pState,
                                                                                                   void (*pDep)())
{
    for (int n = g_failStarts.load(); n > 0;) {
        if (g_failStarts.compare_exchange_weak(n, n - 1))
            throw std::system_error(EAGAIN, std::generic_category(), "no thread");
    }
    __real__ZNSt6thread15_M_start_threadESt10unique_ptrINS_6_StateESt14default_deleteIS1_EEPFvvE(pThread, pState,
                                                                                                  pDep);
}
}

class TestUsbListing : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(InPrivateNetwork(), "USB tests run in a private network namespace (run-usb-test.sh)");
    }

    void cleanup()
    {
        g_failStarts = 0;
    }

    void threadsThatCannotStart_data()
    {
        QTest::addColumn<int>("failures");
        QTest::newRow("no helper thread starts") << 2;
        QTest::newRow("neither the listing thread nor any helper starts") << 1000;
    }

    void threadsThatCannotStart()
    {
        QFETCH(int, failures);
        UsbTestbed bed;
        for (const char* serial : {"T1", "T2", "T3"})
            bed.Plug(Camera(serial));
        std::vector<MV_CC_DEVICE_INFO> records;
        g_failStarts = failures;
        try {
            mvu3v::UsbListingTask task(true, MV_MAX_DEVICE_NUM);
            records = task.Take();
        } catch (const std::exception& e) {
            QFAIL(qPrintable(QString("the listing threw: %1").arg(e.what())));
        }
        g_failStarts = 0;
        QCOMPARE(int(records.size()), 3);
        for (size_t i = 0; i < records.size(); ++i)
            QCOMPARE(Text(records[i].SpecialInfo.stUsb3Info.chSerialNumber), QByteArray("T") + QByteArray::number(int(i) + 1));
    }

    // A camera that takes a command only once its last acknowledge was read, left by
    // another program with an acknowledge that nobody read (its command sent, the program
    // gone): the listings drop that acknowledge and read the registers within a few
    // listings all the same, instead of finding every command refused.
    void acknowledgeLeftUnread()
    {
        UsbTestbed bed;
        const CameraConfig config = Camera("UNREAD1");
        CameraSwitches sw;
        sw.answer = Answer::Delayed;
        sw.nAnswerDelayMs = 50;
        sw.bOneAnswerAtATime = true;
        bed.Plug(config, sw);
        {
            libusb_context* pContext = nullptr;
            QCOMPARE(libusb_init(&pContext), 0);
            libusb_device_handle* pHandle = libusb_open_device_with_vid_pid(pContext, config.nVendor, config.nProduct);
            QVERIFY(pHandle != nullptr);
            QCOMPARE(libusb_claim_interface(pHandle, 0), 0);
            mvu3v::UsbControlChannel channel(pHandle, 0x81, 0x01);
            uint16_t nId = 0;
            QCOMPARE(int(channel.SendRead(0x144, 64, &nId)), int(mvu3v::UsbExchange::Ok));
            libusb_release_interface(pHandle, 0);
            libusb_close(pHandle);
            libusb_exit(pContext);
        }
        // The registers take two reads of a camera 50 ms late: sent in one listing, taken in
        // the next. The listing that first finds the command not taken drains what the
        // camera holds within its own claim, so the fields are complete by the third.
        QByteArray serial;
        int nListing = 0;
        while (nListing < 5 && serial != "UNREAD1") {
            ++nListing;
            QThread::msleep(100);
            mvu3v::UsbListingTask task(true, MV_MAX_DEVICE_NUM);
            const std::vector<MV_CC_DEVICE_INFO> records = task.Take();
            QCOMPARE(int(records.size()), 1);
            serial = Text(records[0].SpecialInfo.stUsb3Info.chSerialNumber);
        }
        QCOMPARE(serial, QByteArray("UNREAD1"));
        QVERIFY2(nListing <= 3, qPrintable(QString("register serial first in listing %1").arg(nListing)));
    }

    // What the device says it needs, and what a command then waits.
    void responseTimeBounds_data()
    {
        QTest::addColumn<uint>("stated");
        QTest::addColumn<uint>("waited");
        QTest::newRow("0 ms") << 0u << 100u;
        QTest::newRow("20 ms") << 20u << 100u;
        QTest::newRow("1000 ms") << 1000u << 1000u;
        QTest::newRow("one minute") << 60000u << 2000u;
        QTest::newRow("the largest number") << 0xFFFFFFFFu << 2000u;
    }

    void responseTimeBounds()
    {
        QFETCH(uint, stated);
        QFETCH(uint, waited);
        mvu3v::UsbControlChannel channel(nullptr, 0x81, 0x01);
        channel.SetResponseTimeMs(stated);
        QCOMPARE(uint(channel.ResponseTimeMs()), waited);
        QCOMPARE(uint(mvu3v::BoundedResponseMs(stated)), waited); // a pending acknowledge's time too
    }
};

USB_TEST_MAIN(TestUsbListing)
#include "tst_usb_listing.moc"
