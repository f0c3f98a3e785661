#include "RecordTable.h"

#include "RecordText.h"

namespace {

QString CleanCell(const QString& text, int nMaxWidth)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort u = c.unicode();
        out += (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) ? QLatin1Char('?') : c;
    }
    if (out.size() > nMaxWidth)
        out = out.left(nMaxWidth - 1) + QLatin1Char('~');
    return out.isEmpty() ? QStringLiteral("-") : out;
}

QString HostInterfaceText(const StructDeviceInfo& dev, const QVector<StructNetWork>& vecNetWorks)
{
    const StructHostNetInfo& h = dev.stHostNetInfo;
    if (!h.bHostNetFound)
        return QString();
    for (const StructNetWork& net : vecNetWorks) {
        for (const StructAddressEntry& a : net.vecAddress) {
            if (a.nIp == h.nHostIp && net.strMacAddress == h.strHostMacAddress)
                return net.strNetWorkName;
        }
    }
    return DottedIpv4(h.nHostIp);
}

QString StreamText(const StructDeviceInfo& dev)
{
    if (dev.nGevSCDA == 0 && dev.nGevSCPHostPort == 0)
        return QString();
    return DottedIpv4(dev.nGevSCDA) + QLatin1Char(':') + QString::number(dev.nGevSCPHostPort);
}

} // namespace

QString FormatTable(const QStringList& listHeader, const QVector<QStringList>& vecRows, int nMaxWidth)
{
    QVector<QStringList> cells;
    cells.append(listHeader);
    for (const QStringList& row : vecRows) {
        QStringList clean;
        for (const QString& cell : row)
            clean.append(CleanCell(cell, nMaxWidth));
        cells.append(clean);
    }
    QVector<int> widths(listHeader.size(), 0);
    for (const QStringList& row : cells) {
        for (int i = 0; i < row.size() && i < widths.size(); ++i)
            widths[i] = qMax(widths[i], row[i].size());
    }
    QString out;
    for (const QStringList& row : cells) {
        QString line;
        for (int i = 0; i < widths.size(); ++i) {
            const QString cell = i < row.size() ? row[i] : QString();
            line += (i + 1 < widths.size()) ? cell.leftJustified(widths[i] + 2) : cell;
        }
        out += line + QLatin1Char('\n');
    }
    return out;
}

QString AccessStatusText(unsigned int nStatus)
{
    return QStringLiteral("%1 (%2)").arg(AccessStatusWord(nStatus)).arg(nStatus);
}

QString InterfaceTable(const QVector<StructNetWork>& vecNetWorks)
{
    if (vecNetWorks.isEmpty())
        return QStringLiteral("No IPv4 interface.\n");
    QVector<QStringList> rows;
    for (const StructNetWork& net : vecNetWorks) {
        QStringList addresses;
        for (const StructAddressEntry& a : net.vecAddress)
            addresses.append(AddressWithMask(a.nIp, a.nNetmask));
        rows.append({QString::number(net.nNetWorkID), net.strNetWorkName, net.strMacAddress,
                     net.strDescription, addresses.join(QLatin1Char(' '))});
    }
    return FormatTable({"ID", "Interface", "MAC", "Description", "Address"}, rows);
}

QString CameraTable(const QVector<StructDeviceInfo>& vecDevices, const QVector<StructNetWork>& vecNetWorks)
{
    if (vecDevices.isEmpty())
        return QStringLiteral("No camera found.\n");
    QVector<QStringList> rows;
    for (const StructDeviceInfo& dev : vecDevices) {
        const DecodedDevice d = DecodeDevice(dev);
        rows.append({QString::number(dev.nDeviceID) + (dev.bRemoteDevice ? QStringLiteral("+") : QString()),
                     TransportText(dev), d.strSerial, d.strUserName, d.strModel,
                     d.bGigE ? DottedIpv4(d.nIp) : QString(), d.strMac,
                     HostInterfaceText(dev, vecNetWorks), AccessStatusText(dev.nAccessStatus),
                     StreamText(dev)});
    }
    QString table = FormatTable({"ID", "Transport", "Serial", "Name", "Model", "IP", "MAC",
                                 "Host interface", "Status", "Stream"}, rows);
    for (const StructDeviceInfo& dev : vecDevices) {
        if (dev.bRemoteDevice)
            return table + QStringLiteral("(+ added with --add)\n");
    }
    return table;
}

QString DeviceSummary(const StructDeviceInfo& dev)
{
    const DecodedDevice d = DecodeDevice(dev);
    QStringList parts;
    parts << TransportText(dev) << CleanCell(d.strSerial, 64)
          << QLatin1Char('"') + CleanCell(d.strUserName, 64) + QLatin1Char('"') << CleanCell(d.strModel, 64);
    if (d.bGigE)
        parts << DottedIpv4(d.nIp);
    parts << AccessStatusText(dev.nAccessStatus);
    return parts.join(QLatin1Char(' '));
}

QString NetWorkSummary(const StructNetWork& net)
{
    QStringList parts;
    parts << CleanCell(net.strNetWorkName, 64) << CleanCell(net.strMacAddress, 64);
    for (const StructAddressEntry& a : net.vecAddress)
        parts << AddressWithMask(a.nIp, a.nNetmask);
    return parts.join(QLatin1Char(' '));
}
