/*
 * Turns the record behind a tree row into HTML for the details pane. DetailsHtml reads the row's
 * kind, fetches the matching record from the model and hands it to NetWorkHtml or DeviceHtml,
 * which collect label and value pairs; Table then does the markup for all of them. Escaping
 * happens in Table alone, so the row builders pass plain text.
 */
#include "DeviceDetails.h"

#include <QtCore/QPair>
#include <QtCore/QVector>

#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>

using namespace DeviceEnumText;

namespace {

using Rows = QVector<QPair<QString, QString>>;

// The title, the sentence that says what to do (if any), then the fields.
QString Table(const QString& strTitle, const Rows& rows, const QString& strSentence = QString())
{
    QString html = QStringLiteral("<h3>%1</h3>").arg(strTitle.toHtmlEscaped());
    if (!strSentence.isEmpty())
        html += QStringLiteral("<p><b>%1</b></p>").arg(strSentence.toHtmlEscaped());
    html += QStringLiteral("<table cellspacing='0' cellpadding='2'>");
    for (const auto& row : rows) {
        // Both texts go into one arg call, which fills the places in a single pass: a camera name
        // that contains "%2" is shown as it is. Chained calls would replace it. An empty value
        // becomes "-", so the row stays visible.
        html += QStringLiteral("<tr><td style='color:#555'>%1&nbsp;&nbsp;</td><td>%2</td></tr>")
                    .arg(row.first.toHtmlEscaped(), row.second.isEmpty() ? QStringLiteral("-") : row.second.toHtmlEscaped());
    }
    html += QStringLiteral("</table>");
    return html;
}

QString NetWorkHtml(const StructNetWork& net)
{
    Rows rows{{"Network ID", QString::number(net.nNetWorkID)},
              {"Name", net.strNetWorkName},
              {"MAC", net.strMacAddress},
              {"Description", net.strDescription}};
    // Labels count from 1, so an interface with two entries shows "Address 1" and "Address 2"; one
    // with none simply has no address row.
    for (int i = 0; i < net.vecAddress.size(); ++i) {
        const StructAddressEntry& a = net.vecAddress[i];
        rows.append({QStringLiteral("Address %1").arg(i + 1),
                     QStringLiteral("%1  (mask %2, broadcast %3)")
                         .arg(Ipv4WithMaskText(a.nIp, a.nNetmask), Ipv4Text(a.nNetmask), Ipv4Text(a.nBroadcast))});
    }
    return Table(QStringLiteral("Interface"), rows);
}

QString DeviceHtml(const StructDeviceInfo& dev)
{
    // One number feeds three texts: the status word, the figure in brackets after it and the
    // sentence above the table, which Table leaves out when it is empty.
    const int nStatus = static_cast<int>(dev.nAccessStatus);
    Rows rows{{"Device ID", QString::number(dev.nDeviceID)},
              {"Status", QStringLiteral("%1 (%2)").arg(AccessStatusWord(nStatus)).arg(nStatus)},
              {"Transport", TransportText(dev)},
              {"Name", UserDefinedName(dev)},
              {"Serial number", SerialNumber(dev)},
              {"Model", ModelName(dev)},
              {"Manufacturer", ManufacturerName(dev)},
              {"Version", DeviceVersion(dev)},
              {"Durable key", DurableKey(dev)},
              {"Added by address", dev.bRemoteDevice ? QStringLiteral("yes") : QStringLiteral("no")}};
    // These rows come after the common ones and depend on the camera's transport, so their number
    // varies.
    for (const TransportField& field : TransportFields(dev))
        rows.append({field.strLabel, field.strText});
    return Table(QStringLiteral("Camera"), rows, AccessStatusSentence(nStatus));
}

} // namespace

QString DetailsHtml(const QModelIndex& index)
{
    // The selection may be in any column, so the kind and the record are read from the row's first
    // one.
    const QModelIndex first = index.siblingAtColumn(0);
    switch (first.data(QDeviceTreeModel::KindRole).toInt()) {
    case QDeviceTreeModel::InterfaceRow:
        return NetWorkHtml(first.data(QDeviceTreeModel::RecordRole).value<StructNetWork>());
    case QDeviceTreeModel::CameraRow:
        return DeviceHtml(first.data(QDeviceTreeModel::RecordRole).value<StructDeviceInfo>());
    case QDeviceTreeModel::OtherCamerasRow:
        // This row has no record: its display text becomes the title, and the sentence stands
        // above an empty table.
        return Table(first.data().toString(), {},
                     QStringLiteral("Cameras added by address (AddRemoteDevice) and cameras that no local "
                                    "interface reaches."));
    default:
        return QStringLiteral("<p>Select an interface or a camera.</p>");
    }
}
