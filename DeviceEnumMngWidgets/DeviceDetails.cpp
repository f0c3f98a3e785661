// The details of a tree model row as HTML, and the view that shows them for the selected
// row.
#include "DeviceEnumWidgets.h"

#include <QtCore/QPair>
#include <QtCore/QUrl>
#include <QtWidgets/QAbstractItemView>
#include <QtCore/QVector>

#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>

using namespace DeviceEnumText;

namespace DeviceEnumWidgets {

namespace {

using Rows = QVector<QPair<QString, QString>>;

// The sentence that says what to do (if any) first, then the title, a hint, the fields.
QString Table(const QString& strTitle, const Rows& rows, const QString& strSentence = QString(),
              const QString& strHint = QString())
{
    // Every text passed in is escaped here, so callers hand over plain text: a camera name such as
    // "A<b>" shows as typed instead of being read as markup.
    QString html;
    if (!strSentence.isEmpty())
        html += QStringLiteral("<p><b>%1</b></p>").arg(strSentence.toHtmlEscaped());
    html += QStringLiteral("<h3>%1</h3>").arg(strTitle.toHtmlEscaped());
    if (!strHint.isEmpty())
        html += QStringLiteral("<p style='color:#A05000'>%1</p>").arg(strHint.toHtmlEscaped());
    html += QStringLiteral("<table cellspacing='0' cellpadding='2'>");
    for (const auto& row : rows) {
        // Both texts go into one arg() call, which fills the places in a single pass: a label
        // holding "%2" would not be replaced by the value. An empty value shows as "-", so callers
        // need not test their fields.
        html += QStringLiteral("<tr><td style='color:#555'>%1&nbsp;&nbsp;</td><td>%2</td></tr>")
                    .arg(row.first.toHtmlEscaped(), row.second.isEmpty() ? QStringLiteral("-") : row.second.toHtmlEscaped());
    }
    html += QStringLiteral("</table>");
    return html;
}

QString NetWorkHtml(const StructNetWork& net)
{
    Rows rows{{"Network ID", QString::number(net.nNetWorkID)},
              {"Name", NetWorkNameText(net)},
              {"MAC", net.strMacAddress},
              {"Description", net.strDescription}};
    // A link that is down has no address to show (only the 0.0.0.0 that says so).
    for (int i = 0; i < net.vecAddress.size() && !IsLinkDown(net); ++i) {
        const StructAddressEntry& a = net.vecAddress[i];
        // Numbered from 1 for the reader: vecAddress[0] is shown as "Address 1".
        rows.append({QStringLiteral("Address %1").arg(i + 1),
                     QStringLiteral("%1  (mask %2, broadcast %3)")
                         .arg(Ipv4WithMaskText(a.nIp, a.nNetmask), Ipv4Text(a.nNetmask), Ipv4Text(a.nBroadcast))});
    }
    return Table(QStringLiteral("Interface"), rows);
}

// The link that QDeviceDetailsView turns into fixAddressRequested.
const QString kFixAddressScheme = QStringLiteral("fix-address");

// For device 12 the target is "fix-address:12", which QUrl splits into the scheme "fix-address"
// and the path "12". The handler in the QDeviceDetailsView constructor relies on that form.
QString FixAddressLink(const StructDeviceInfo& dev)
{
    return QStringLiteral("<p><a href='%1:%2'>Fix address...</a></p>").arg(kFixAddressScheme).arg(dev.nDeviceID);
}

QString DeviceHtml(const StructDeviceInfo& dev, bool bFixAddressLink)
{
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
    // The host interface by its name first, when the record has one.
    for (const TransportField& field : TransportFields(dev)) {
        // Only the "host" field gets the name in front, separated by a space; without a name the
        // field's text stands alone.
        const bool bNamedHost = field.strKey == QLatin1String("host") && !dev.stHostNetInfo.strHostNetName.isEmpty();
        rows.append({field.strLabel, bNamedHost ? dev.stHostNetInfo.strHostNetName + QLatin1Char(' ') + field.strText
                                                : field.strText});
    }
    QString html = Table(QStringLiteral("Camera"), rows, AccessStatusSentence(nStatus), CameraHint(dev));
    if (bFixAddressLink && dev.nTLayerType == MV_GIGE_DEVICE) {
        // Offered first, right under the status sentence, where the address is what is wrong.
        if (dev.nAccessStatus == GigEWrongSubnet) {
            // Table puts the status sentence in the first paragraph, and escaped texts cannot
            // contain a literal "</p>", so the first match is a real paragraph end. In
            // "<p><b>Hi</b></p>" it is found at 12 and the link goes in at 16, past the four
            // characters of the tag. With no paragraph at all the link goes to the very top.
            const int nAt = html.indexOf(QStringLiteral("</p>"));
            html.insert(nAt < 0 ? 0 : nAt + 4, FixAddressLink(dev));
        } else {
            html += FixAddressLink(dev);
        }
    }
    return html;
}

QString RowHtml(const QModelIndex& index, bool bFixAddressLink)
{
    // The kind and the record are read from column 0, whichever column the caller's index names.
    const QModelIndex first = index.siblingAtColumn(0);
    const QVariant kind = first.data(QDeviceTreeModel::KindRole);
    // An invalid variant would convert to 0, which could pass for a row kind; -1 leads an invalid
    // index to the prompt in the default branch.
    switch (kind.isValid() ? kind.toInt() : -1) {
    case QDeviceTreeModel::InterfaceRow:
        return NetWorkHtml(first.data(QDeviceTreeModel::RecordRole).value<StructNetWork>());
    case QDeviceTreeModel::CameraRow:
        return DeviceHtml(first.data(QDeviceTreeModel::RecordRole).value<StructDeviceInfo>(), bFixAddressLink);
    case QDeviceTreeModel::OtherCamerasRow:
        // This row has no record to list: its display text is the title, the field list stays
        // empty, and the explanation takes the place of the status sentence above the title.
        return Table(first.data().toString(), {},
                     QStringLiteral("Cameras that no local interface reaches: found through an address "
                                    "that no listed interface holds, or added by address and answering "
                                    "through none."));
    default:
        return QStringLiteral("<p>Select an interface or a camera.</p>");
    }
}

} // namespace

// All three conditions must hold: a GigE camera, listed as taken, with a stream destination of 0.
// Otherwise the result is empty and Table leaves the hint paragraph out.
QString CameraHint(const StructDeviceInfo& dev)
{
    if (dev.nTLayerType != MV_GIGE_DEVICE || dev.nAccessStatus != GigETaken || dev.nGevSCDA != 0)
        return QString();
    return QStringLiteral("No stream destination was read from this camera. Either it streams nowhere, or "
                          "its register reads went unanswered: then \"taken\" only means that it did not let "
                          "this host in, and the link (cable, firewall, packet loss) is worth checking.");
}

// Leaves the link out, because only QDeviceDetailsView turns a click on it into a signal.
QString DetailsHtml(const QModelIndex& index)
{
    return RowHtml(index, false);
}

} // namespace DeviceEnumWidgets

QDeviceDetailsView::QDeviceDetailsView(QWidget* pParent)
    : QTextBrowser(pParent)
{
    // Without this the browser would try to load "fix-address:12" as a document; anchorClicked is
    // emitted all the same.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        bool bOk = false;
        const int nDeviceID = url.path().toInt(&bOk);
        // A link with another scheme, or whose path is not a whole number, is ignored.
        if (url.scheme() == DeviceEnumWidgets::kFixAddressScheme && bOk)
            emit fixAddressRequested(nDeviceID);
    });
    Show();
}

void QDeviceDetailsView::setFixAddressLink(bool bOn)
{
    m_bFixAddressLink = bOn;
    Show();
}

void QDeviceDetailsView::setCurrentIndex(const QModelIndex& index)
{
    const QModelIndex first = index.siblingAtColumn(0);
    // Reconnects only when the model differs, so moving between rows of one model keeps a single
    // connection. After the shown row was removed, m_index has no model, so the next valid row
    // reconnects; the old connection is dropped first and no change is handled twice.
    if (m_index.model() != first.model()) {
        disconnect(m_connChanged);
        if (first.model()) {
            // Repaint when any cell of the shown row changes; the range may start at any column.
            m_connChanged = connect(first.model(), &QAbstractItemModel::dataChanged, this,
                                    [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                // Row numbers repeat under each parent, so the parent must match too. A change of
                // rows 1 to 3 repaints a shown row 2 only under the same parent. Columns are not
                // compared, since the details draw on the whole record.
                if (m_index.isValid() && topLeft.parent() == m_index.parent() && topLeft.row() <= m_index.row()
                    && m_index.row() <= bottomRight.row())
                    Show();
            });
        }
    }
    // Kept as a persistent index, which moves with its row when others are inserted or removed
    // above it and turns invalid when the row goes. It must be set before Show, which reads it.
    m_index = first;
    Show();
}

void QDeviceDetailsView::follow(QAbstractItemView* pView)
{
    // One view is followed at a time. A null view, or one without a model, ends the following and
    // leaves the last row on display.
    disconnect(m_connFollow);
    if (!pView || !pView->selectionModel())
        return;
    // Bound to the selection model the view has now; setModel gives a view a new one, so follow
    // must then be called again.
    m_connFollow = connect(pView->selectionModel(), &QItemSelectionModel::currentChanged, this,
                           [this](const QModelIndex& current) { setCurrentIndex(current); });
    // The signal reports later changes only, so the row that is already current is fetched here.
    setCurrentIndex(pView->currentIndex());
}

// Rebuilds the whole page from the model's present data; an invalid m_index gives the prompt to
// select a row.
void QDeviceDetailsView::Show()
{
    setHtml(DeviceEnumWidgets::RowHtml(m_index, m_bFixAddressLink));
}
