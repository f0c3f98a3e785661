// USB3 Vision cameras (umockdev) and GigE Vision cameras (the simulated network) at the
// same time: the transport mask picks exactly the asked transports, through our SDK and
// through library cycles, and listing both together costs about the slower of the two,
// not their sum. Run by run-in-simnet.sh, inside the network's host namespace.
#include <QtCore/QElapsedTimer>
#include <QtTest/QtTest>

#include <algorithm>
#include <memory>

#include "CameraSdk.h"
#include "DeviceEnumMng/DeviceEnumMng.h"
#include "DeviceEnumMng/DeviceEnumText.h"
#include "FakeUsbCamera.h"
#include "SimnetEnv.h"
#include "TestApplication.h"
#include "UsbCycleLog.h"
#include "UsbTestSupport.h"

using namespace usbtest;

class TestUsbSimnet : public QObject
{
    Q_OBJECT

    SimnetEnv m_env;
    std::unique_ptr<UsbTestbed> m_pBed;
    int m_nGigE = 0; // cameras a broadcast reaches

    qint64 MedianEnumMs(unsigned int nMask)
    {
        QVector<qint64> times;
        for (int i = 0; i < 3; ++i) {
            MV_CC_DEVICE_INFO_LIST list;
            QElapsedTimer timer;
            timer.start();
            if (MV_CC_EnumDevices(nMask, &list) != MV_OK)
                return -1;
            times.append(timer.elapsed());
        }
        std::sort(times.begin(), times.end());
        return times[1];
    }

private slots:
    void initTestCase()
    {
        QString strError;
        if (!m_env.Load(strError))
            QFAIL(qPrintable(strError));
        m_nGigE = m_env.Cameras().size() - m_env.CamerasWithRole("routed").size();
        QVERIFY(m_nGigE > 0);
        m_pBed.reset(new UsbTestbed);
        CameraConfig config;
        config.strSerial = "U3V-SIM";
        m_pBed->Plug(config);
        config.strSerial = "U3V-SIM2";
        config.nBcdUsb = 0x200;
        m_pBed->Plug(config);
    }

    void cleanupTestCase()
    {
        m_pBed.reset();
    }

    void transportMask_data()
    {
        QTest::addColumn<uint>("mask");
        QTest::addColumn<bool>("gige");
        QTest::addColumn<bool>("usb");
        QTest::newRow("1: GigE only") << MV_GIGE_DEVICE << true << false;
        QTest::newRow("4: USB only") << MV_USB_DEVICE << false << true;
        QTest::newRow("5: both") << (MV_GIGE_DEVICE | MV_USB_DEVICE) << true << true;
    }

    void transportMask()
    {
        QFETCH(uint, mask);
        QFETCH(bool, gige);
        QFETCH(bool, usb);
        MV_CC_DEVICE_INFO_LIST list;
        QCOMPARE(MV_CC_EnumDevices(mask, &list), MV_OK);
        QCOMPARE(CountOfType(list, MV_GIGE_DEVICE), gige ? m_nGigE : 0);
        QCOMPARE(CountOfType(list, MV_USB_DEVICE), usb ? 2 : 0);
        QCOMPARE(int(list.nDeviceNum), (gige ? m_nGigE : 0) + (usb ? 2 : 0));

        QDeviceEnumMng mng;
        mng.setEnumDeviceType(mask);
        UsbCycleLog log(&mng);
        QVERIFY(log.Cycle());
        QCOMPARE(log.Count(MV_GIGE_DEVICE, "New"), gige ? m_nGigE : 0);
        QCOMPARE(log.Count(MV_USB_DEVICE, "New"), usb ? 2 : 0);
        if (usb) {
            QCOMPARE(log.ForSerial("U3V-SIM").value(0).stDevice.nAccessStatus, unsigned(DeviceEnumText::Usb3Free));
            QCOMPARE(log.ForSerial("U3V-SIM2").value(0).stDevice.nAccessStatus, unsigned(DeviceEnumText::Usb2Free));
        }
        for (const SimCamera& cam : m_env.CamerasWithRole("free")) {
            bool bFound = false;
            for (const DeviceEvent& e : log.events)
                bFound |= e.stDevice.nTLayerType == MV_GIGE_DEVICE && e.stDevice.stDevInfo.nMacAddrLow == cam.nMacLow &&
                          e.stDevice.nAccessStatus == DeviceEnumText::GigEFree;
            QCOMPARE(bFound, gige);
        }
    }

    // The USB listing runs while GigE discovery waits: a slow USB camera (silent to the
    // control protocol, so its listing waits out a response time) and the discovery wait
    // overlap instead of adding up.
    void bothTogetherTakeTheSlowerTime()
    {
        CameraSwitches silent;
        silent.answer = Answer::Silent;
        CameraConfig config;
        config.strSerial = "SLOW";
        const int nSlow = m_pBed->Plug(config, silent);
        const qint64 nGigE = MedianEnumMs(MV_GIGE_DEVICE);
        const qint64 nUsb = MedianEnumMs(MV_USB_DEVICE);
        const qint64 nBoth = MedianEnumMs(MV_GIGE_DEVICE | MV_USB_DEVICE);
        // The silent camera costs time, not results: every camera of both transports.
        MV_CC_DEVICE_INFO_LIST list;
        QCOMPARE(MV_CC_EnumDevices(MV_GIGE_DEVICE | MV_USB_DEVICE, &list), MV_OK);
        m_pBed->Unplug(nSlow);
        QCOMPARE(CountOfType(list, MV_GIGE_DEVICE), m_nGigE);
        QCOMPARE(CountOfType(list, MV_USB_DEVICE), 3);
        qInfo("median of 3: GigE %lld ms, USB %lld ms, both %lld ms", nGigE, nUsb, nBoth);
        QVERIFY(nGigE > 0 && nUsb > 0 && nBoth > 0);
        // Run one after the other they would take nGigE + nUsb; run together, the shorter
        // one (here the USB listing, within the 1 s discovery wait the suite is run
        // with) hides in the longer: half of it must.
        QVERIFY2(nBoth < nGigE + nUsb - std::min(nGigE, nUsb) / 2,
                 qPrintable(QString("both took %1 ms, GigE %2 ms, USB %3 ms").arg(nBoth).arg(nGigE).arg(nUsb)));
    }
};

USB_TEST_MAIN(TestUsbSimnet)
#include "tst_usb_simnet.moc"
