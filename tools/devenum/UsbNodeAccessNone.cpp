// Where the SDK lists USB cameras without device nodes of this kind (Windows): never.
#include "UsbNodeAccess.h"

bool UsbNodeClosedToUs(const StructDeviceInfo&)
{
    return false;
}
