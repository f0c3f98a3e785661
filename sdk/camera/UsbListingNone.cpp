// The USB listing where the SDK has no USB3 Vision transport (the Windows build): no camera
// is listed and none is free, so a USB record is reported as not accessible.
#include "UsbListing.h"

namespace mvu3v {

std::vector<MV_CC_DEVICE_INFO> ListUsbCameras(unsigned int)
{
    return {};
}

bool IsUsbCameraFree(const MV_CC_DEVICE_INFO&)
{
    return false;
}

UsbListingTask::UsbListingTask(bool bRun, unsigned int nMax) : m_bRun(bRun), m_nMax(nMax)
{
}

UsbListingTask::~UsbListingTask() = default;

std::vector<MV_CC_DEVICE_INFO> UsbListingTask::Take()
{
    m_bRun = false;
    return {};
}

} // namespace mvu3v
