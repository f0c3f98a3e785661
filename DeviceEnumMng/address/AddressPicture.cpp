// The worker's copy of the picture for an address request.
#include "QEnumMngThread.h"

QEnumMngThread::AddressPicture QEnumMngThread::PictureForAddress(long nDeviceID)
{
    AddressPicture picture;
    // Held until the return, so adapters, their names and cameras all come from one state of the
    // lists; the caller then works on the copies without the lock.
    std::lock_guard<std::mutex> lock(m_mutexDevices);
    picture.vecNetWorks = m_vecNetWorks;
    picture.vecNetWorkNames = m_vecNetWorkNames;
    picture.vecCameras = m_vecDevices;
    picture.vecCameras += m_vecRemoteDevices;
    // First match wins. Without one, bFound is not set here and dev holds no camera.
    for (const StructDeviceInfo& dev : picture.vecCameras) {
        if (dev.nDeviceID == nDeviceID) {
            picture.bFound = true;
            picture.dev = dev;
            break;
        }
    }
    return picture;
}
