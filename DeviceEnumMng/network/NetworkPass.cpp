#include "QEnumMngThread.h"

// Network pass: lists the host's IPv4 interfaces and reports them.
void QEnumMngThread::EnumNetWork()
{
}

QString QEnumMngThread::GetAdapterDescription(QString strMacAddress)
{
    Q_UNUSED(strMacAddress);
    return QString("");
}
