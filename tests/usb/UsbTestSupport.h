// Shared pieces of the USB tests: reading a record's text fields, finding a camera's
// record by serial number, waiting until a camera's resources are all given back, and
// the check that a test runs in a private network namespace.
#ifndef DEVICEENUMMNG_TESTS_USB_USBTESTSUPPORT_H
#define DEVICEENUMMNG_TESTS_USB_USBTESTSUPPORT_H

#include <QtCore/QByteArray>
#include <QtCore/QElapsedTimer>
#include <QtCore/QThread>
#include <QtNetwork/QNetworkInterface>

#include <cstring>

#include "CameraSdk.h"
#include "FakeUsbCamera.h"

namespace usbtest {

// A camera whose registers and string descriptors give different serials ("usb-" in
// front), so that a test sees which of them a record was filled from.
inline CameraConfig Camera(const char* serial, uint16_t nBcdUsb = 0x300)
{
    CameraConfig config;
    config.strSerial = serial;
    config.strUsbSerial = std::string("usb-") + serial;
    config.nBcdUsb = nBcdUsb;
    return config;
}

template <size_t N>
QByteArray Text(const unsigned char (&field)[N])
{
    return QByteArray(reinterpret_cast<const char*>(field), int(qstrnlen(reinterpret_cast<const char*>(field), N)));
}

// The listed USB record with that serial number; null when there is none.
inline const MV_CC_DEVICE_INFO* FindBySerial(const MV_CC_DEVICE_INFO_LIST& list, const QByteArray& serial)
{
    for (unsigned int i = 0; i < list.nDeviceNum && i < MV_MAX_DEVICE_NUM; ++i) {
        const MV_CC_DEVICE_INFO* p = list.pDeviceInfo[i];
        if (p != nullptr && p->nTLayerType == MV_USB_DEVICE && Text(p->SpecialInfo.stUsb3Info.chSerialNumber) == serial)
            return p;
    }
    return nullptr;
}

inline int CountOfType(const MV_CC_DEVICE_INFO_LIST& list, unsigned int nType)
{
    int n = 0;
    for (unsigned int i = 0; i < list.nDeviceNum && i < MV_MAX_DEVICE_NUM; ++i)
        n += list.pDeviceInfo[i] != nullptr && list.pDeviceInfo[i]->nTLayerType == nType;
    return n;
}

// True once every open of the camera is closed and every claim released (the fake sees a
// close a moment after it happens), within 2 s.
inline bool AllGivenBack(const UsbTestbed& bed, int nCamera, CameraCounts* pCounts = nullptr)
{
    QElapsedTimer timer;
    timer.start();
    CameraCounts c;
    do {
        c = bed.Counts(nCamera);
        if (c.nOpens == c.nCloses && c.nClaims == c.nReleases)
            break;
        QThread::msleep(10);
    } while (timer.elapsed() < 2000);
    if (pCounts != nullptr)
        *pCounts = c;
    return c.nOpens == c.nCloses && c.nClaims == c.nReleases;
}

// True when no interface but loopback exists: discovery here reaches nobody.
inline bool InPrivateNetwork()
{
    for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
        if (!(iface.flags() & QNetworkInterface::IsLoopBack))
            return false;
    }
    return true;
}

} // namespace usbtest

#endif

// The test main of the USB suites: the rights to override file permissions are dropped
// before any thread starts, so that a device node with mode 0 is refused (no permission).
#define USB_TEST_MAIN(TestObject)                                         \
    int main(int argc, char** argv)                                       \
    {                                                                     \
        if (!usbtest::DropFileOverrideCapabilities())                     \
            qWarning("could not drop CAP_DAC_OVERRIDE: no-permission cases will fail"); \
        DemTestApplication app(argc, argv);                               \
        TestObject tc;                                                    \
        QTEST_SET_MAIN_SOURCE_PATH                                        \
        return QTest::qExec(&tc, argc, argv);                             \
    }
