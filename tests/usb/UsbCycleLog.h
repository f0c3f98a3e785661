// The device signals of library cycles, for the USB cycle suites: one Refresh to its end
// signal, and the events it brought per camera serial.
#ifndef DEVICEENUMMNG_TESTS_USB_USBCYCLELOG_H
#define DEVICEENUMMNG_TESTS_USB_USBCYCLELOG_H

#include <QtCore/QCoreApplication>
#include <QtTest/QSignalSpy>

#include "DeviceEnumMng/DeviceEnumMng.h"
#include "UsbTestSupport.h"

namespace usbtest {

struct DeviceEvent
{
    QString strSignal; // New, Update, Delete
    StructDeviceInfo stDevice;
};

class UsbCycleLog : public QObject
{
public:
    explicit UsbCycleLog(QDeviceEnumMng* pMng) : m_pMng(pMng)
    {
        auto add = [this](const char* name) {
            return [this, name](QVariant v) { events.append(DeviceEvent{name, v.value<StructDeviceInfo>()}); };
        };
        connect(pMng, &QDeviceEnumMng::SigNewDevice, this, add("New"));
        connect(pMng, &QDeviceEnumMng::SigUpdateDeviceInfo, this, add("Update"));
        connect(pMng, &QDeviceEnumMng::SigDeleteDevice, this, add("Delete"));
    }

    // One cycle; false when it did not end within 20 s.
    bool Cycle()
    {
        QSignalSpy end(m_pMng, &QDeviceEnumMng::SigEndEnumThread);
        events.clear();
        m_pMng->Refresh();
        if (!end.wait(20000))
            return false;
        QCoreApplication::processEvents(); // device signals queued before the end signal
        return true;
    }

    QList<DeviceEvent> ForSerial(const QByteArray& serial) const
    {
        QList<DeviceEvent> result;
        for (const DeviceEvent& e : events)
            if (e.stDevice.nTLayerType == MV_USB_DEVICE &&
                Text(e.stDevice.stDevInfo.SpecialInfo.stUsb3Info.chSerialNumber) == serial)
                result.append(e);
        return result;
    }

    int Count(unsigned int nType, const QString& strSignal) const
    {
        int n = 0;
        for (const DeviceEvent& e : events)
            n += e.stDevice.nTLayerType == nType && e.strSignal == strSignal;
        return n;
    }

    QList<DeviceEvent> events;

private:
    QDeviceEnumMng* m_pMng;
};

} // namespace usbtest

#endif
