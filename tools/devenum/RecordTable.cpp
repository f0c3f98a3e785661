/*
 * Turns interface and camera records into rows of strings and lays those rows out as text. The
 * table builders make one row per record and hand them to FormatTable, which cleans, measures and
 * pads the cells; the summaries join their parts with single spaces instead. Both paths pass text
 * through CleanCell, and nothing is kept between calls.
 */
#include "RecordTable.h"

#include "RecordText.h"

using namespace DeviceEnumText;

namespace {

// Replaces control characters first, then cuts: at a width of 40, 41 characters become the first
// 39 plus '~'. Empty text becomes "-", so a missing value still fills its column. nMaxWidth must
// be at least 1.
QString CleanCell(const QString& text, int nMaxWidth)
{
    QString out = WithoutControlCharacters(text, QLatin1Char('?'));
    if (out.size() > nMaxWidth)
        out = out.left(nMaxWidth - 1) + QLatin1Char('~');
    return out.isEmpty() ? QStringLiteral("-") : out;
}

} // namespace

QString ListedHostInterfaceName(const StructDeviceInfo& dev, const QVector<StructNetWork>& vecNetWorks)
{
    // nHostIp is used only when the record says a host interface was found; the empty result shows
    // as "-" in the table.
    if (!dev.stHostNetInfo.bHostNetFound)
        return QString();
    const StructNetWork* pNet = FindHostNetWork(dev, vecNetWorks);
    return pNet ? NetWorkNameText(*pNet) : Ipv4Text(dev.stHostNetInfo.nHostIp);
}

QString FormatTable(const QStringList& listHeader, const QVector<QStringList>& vecRows, int nMaxWidth)
{
    QVector<QStringList> cells;
    // The header goes in as it is, neither cleaned nor cut, but counts towards the widths below.
    cells.append(listHeader);
    for (const QStringList& row : vecRows) {
        QStringList clean;
        for (const QString& cell : row)
            clean.append(CleanCell(cell, nMaxWidth));
        cells.append(clean);
    }
    // The header fixes the number of columns: cells of a row beyond it are neither measured nor
    // printed.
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
            // Two spaces separate columns, so a column 6 wide takes 8; the last one needs no
            // padding.
            line += (i + 1 < widths.size()) ? cell.leftJustified(widths[i] + 2) : cell;
        }
        // Rows shorter than the header (no USB columns) end without padding.
        while (line.endsWith(QLatin1Char(' ')))
            line.chop(1);
        out += line + QLatin1Char('\n');
    }
    return out;
}

QString InterfaceTable(const QVector<StructNetWork>& vecNetWorks)
{
    if (vecNetWorks.isEmpty())
        return QStringLiteral("No IPv4 interface.\n");
    QVector<QStringList> rows;
    for (const StructNetWork& net : vecNetWorks) {
        // The cells must stay in the order of the header titles passed below.
        rows.append({QString::number(net.nNetWorkID), NetWorkNameText(net), net.strMacAddress,
                     net.strDescription, AddressListText(net)});
    }
    return FormatTable({"ID", "Interface", "MAC", "Description", "Address"}, rows);
}

QString CameraTable(const QVector<StructDeviceInfo>& vecDevices, const QVector<StructNetWork>& vecNetWorks)
{
    if (vecDevices.isEmpty())
        return QStringLiteral("No camera found.\n");
    QStringList header{"ID", "Transport", "Serial", "Name", "Model", "IP", "MAC", "Host interface", "Status", "Stream"};
    const int nFixed = header.size();
    // The transport fields that have a column of their own (USB's) get it only when a
    // camera listed has them; a row ends after its last such field.
    QVector<QVector<TransportField>> fields;
    // fields gets one entry per camera, in the order of vecDevices, because the row loop reads it
    // by the same index.
    for (const StructDeviceInfo& dev : vecDevices) {
        fields.append(TransportFields(dev));
        for (const TransportField& field : fields.last()) {
            if (!field.strColumn.isEmpty() && !header.mid(nFixed).contains(field.strColumn))
                header << field.strColumn;
        }
    }
    QVector<QStringList> rows;
    for (int i = 0; i < vecDevices.size(); ++i) {
        const StructDeviceInfo& dev = vecDevices[i];
        QStringList row{QString::number(dev.nDeviceID) + (dev.bRemoteDevice ? QStringLiteral("+") : QString()),
                        TransportText(dev), SerialNumber(dev), UserDefinedName(dev), ModelName(dev),
                        CameraIpText(dev), CameraMacText(dev), ListedHostInterfaceName(dev, vecNetWorks),
                        AccessStatusText(dev.nAccessStatus), StreamText(dev)};
        for (const TransportField& field : fields[i]) {
            const int nColumn = field.strColumn.isEmpty() ? -1 : header.indexOf(field.strColumn, nFixed);
            // Fills the gap up to the field's column: a row of 10 cells with a field for column 11
            // grows to 12, and the skipped cell 10 prints as "-".
            while (nColumn >= row.size())
                row << QString();
            if (nColumn >= 0)
                row[nColumn] = field.strText;
        }
        rows.append(row);
    }
    QString table = FormatTable(header, rows);
    for (const StructDeviceInfo& dev : vecDevices) {
        if (dev.bRemoteDevice)
            return table + QStringLiteral("(+ added with --add)\n");
    }
    return table;
}

QString DeviceSummary(const StructDeviceInfo& dev)
{
    // Each cleaned part is never empty, so a camera without a name shows "-" in the quotes.
    QStringList parts;
    parts << TransportText(dev) << CleanCell(SerialNumber(dev), 64)
          << QLatin1Char('"') + CleanCell(UserDefinedName(dev), 64) + QLatin1Char('"') << CleanCell(ModelName(dev), 64);
    const QString transport = TransportSummary(dev);
    if (!transport.isEmpty())
        parts << transport;
    parts << AccessStatusText(dev.nAccessStatus);
    return parts.join(QLatin1Char(' '));
}

QString NetWorkSummary(const StructNetWork& net)
{
    QStringList parts;
    parts << CleanCell(NetWorkNameText(net), 64) << CleanCell(net.strMacAddress, 64);
    // The address list is split at its commas so that the final join separates addresses by spaces
    // too.
    if (!IsLinkDown(net))
        parts << AddressListText(net).split(QStringLiteral(", "));
    return parts.join(QLatin1Char(' '));
}
