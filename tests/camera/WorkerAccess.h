// Reach into the worker for tests: its lists under the worker's own lock, and its camera
// operations called one at a time.
#ifndef DEVICEENUMMNG_TESTS_CAMERA_WORKERACCESS_H
#define DEVICEENUMMNG_TESTS_CAMERA_WORKERACCESS_H

#include <QtCore/QMap>
#include <QtCore/QVector>

#include <mutex>

#include "DeviceEnumMng/DeviceEnumMng.h"
#include "QEnumMngThread.h"

// Lets a test set up the worker's state, run one operation and read the result without starting a
// cycle. The helpers for the device lists, the serial map, the ID lookup and the camera pass take
// m_mutexDevices themselves; the others take no lock, so they suit a worker whose thread is idle.
// The mutex is not recursive: a thread that holds the result of LockDevices() must release it
// before it calls a helper that locks.
class QEnumMngThreadTestAccess
{
public:
    // Finds the worker through Qt's object tree, so the result is null if the manager has no such
    // child.
    static QEnumMngThread* Worker(QDeviceEnumMng& mng) { return mng.findChild<QEnumMngThread*>(); }

    // The copy is made before the guard releases the mutex, so the caller may read it while the
    // worker goes on.
    static QVector<StructDeviceInfo> Devices(QEnumMngThread& worker)
    {
        std::lock_guard<std::mutex> lock(worker.m_mutexDevices);
        return worker.m_vecDevices;
    }
    static QVector<StructDeviceInfo> RemoteDevices(QEnumMngThread& worker)
    {
        std::lock_guard<std::mutex> lock(worker.m_mutexDevices);
        return worker.m_vecRemoteDevices;
    }
    static QMap<QString, int> SerialMap(QEnumMngThread& worker)
    {
        std::lock_guard<std::mutex> lock(worker.m_mutexDevices);
        return worker.m_mapSerialToID;
    }
    // Replaces the whole list but leaves m_mapSerialToID alone, so a test that depends on both has
    // to arrange them to match.
    static void SetDevices(QEnumMngThread& worker, const QVector<StructDeviceInfo>& vecDevices)
    {
        std::lock_guard<std::mutex> lock(worker.m_mutexDevices);
        worker.m_vecDevices = vecDevices;
    }
    static void SetRemoteDevices(QEnumMngThread& worker, const QVector<StructDeviceInfo>& vecDevices)
    {
        std::lock_guard<std::mutex> lock(worker.m_mutexDevices);
        worker.m_vecRemoteDevices = vecDevices;
    }

    // For a worker that runs no cycle.
    static void SetNetWorks(QEnumMngThread& worker, const QVector<StructNetWork>& vecNetWorks) { worker.m_vecNetWorks = vecNetWorks; }
    // Fills the worker's own SDK list and returns the SDK's code, which lets a test choose the
    // transport mask.
    static int Enumerate(QEnumMngThread& worker, unsigned int nMask) { return MV_CC_EnumDevices(nMask, &worker.m_stDeviceList); }
    static MV_CC_DEVICE_INFO_LIST& DeviceList(QEnumMngThread& worker) { return worker.m_stDeviceList; }
    static QVector<StructDeviceInfo> Generate(QEnumMngThread& worker)
    {
        QVector<StructDeviceInfo> vecDevices;
        worker.GenerateDevicesInfo(vecDevices);
        return vecDevices;
    }
    static StructHostNetInfo HostNetInfo(QEnumMngThread& worker, const MV_CC_DEVICE_INFO& stInfo) { return worker.GetHostNetInfo(stInfo); }
    static bool IsSame(QEnumMngThread& worker, const StructDeviceInfo& a, const StructDeviceInfo& b) { return worker.IsSameDevice(a, b); }
    static int IDIndex(QEnumMngThread& worker, const MV_CC_DEVICE_INFO& stInfo)
    {
        std::lock_guard<std::mutex> lock(worker.m_mutexDevices);
        return worker.GetDeviceIDIndex(stInfo);
    }
    // The record is passed by reference because the probe also writes the stream fields into it.
    static unsigned int AccessStatus(QEnumMngThread& worker, StructDeviceInfo& stDevice) { return worker.GetDeviceAccessStatus(stDevice); }
    // The lock a cycle holds over its passes, taken as a cycle takes it.
    static std::unique_lock<std::mutex> LockDevices(QEnumMngThread& worker)
    {
        // The lock is moved out to the caller and held until that object is destroyed or unlocked.
        return std::unique_lock<std::mutex>(worker.m_mutexDevices);
    }
    static void RunCameraPass(QEnumMngThread& worker)
    {
        std::lock_guard<std::mutex> lock(worker.m_mutexDevices);
        worker.EnumDevices();
    }
};

#endif
