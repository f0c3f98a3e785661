// QDeviceTreeModel fed with the manager's signals directly (no cycle runs): after every
// step of a sequence of events the model is held against two pictures that it does not
// compute itself:
// - the expected tree, built here from the same events by the placing rules (interfaces in
//   the order first reported, each camera under the interface that holds its host address
//   with its host MAC, else under the last row, which exists only while it holds cameras);
// - what a view knows, built only from the rows the model announced (inserted, removed,
//   moved) and the cells it said changed, so that a wrong row or a short range shows as a
//   stale or misplaced cell.
// Also: the roles on every column, indexOfKey, cameraChanged and addCameraByAddress.
#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QtTest>

#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>

#include "FakeSdkTestCase.h"
#include "LanRecords.h"
#include "TestApplication.h"
#include "WorkerAccess.h"

#include <algorithm>
#include <cstring>
#include <memory>

using FakeCameraSdk::Ip;

namespace {

// Interface k: MAC 02:00:00:00:00:0k, one address 10.0.k.A (A = 1 unless given).
StructNetWork Net(int k, int nAddress = 1)
{
    // The record is built from k and nAddress alone, so two calls with the same arguments give
    // equal interfaces. Net(1, 5) differs from Net(1) in its address and name but keeps the ID and
    // the MAC, which is what an address change on one interface looks like.
    StructNetWork net;
    net.nNetWorkID = k;
    const QString ip = QStringLiteral("10.0.%1.%2").arg(k).arg(nAddress);
    net.strNetWorkName = QStringLiteral("if%1[%2]").arg(k).arg(ip);
    // The MAC takes k as two decimal digits padded with a zero, so k = 1 ends in 01; k has to stay
    // below 100 for the text to keep the form of a MAC.
    net.strMacAddress = QStringLiteral("02:00:00:00:00:%1").arg(k, 2, 10, QLatin1Char('0'));
    StructAddressEntry a;
    a.nIp = Ip(qPrintable(ip));
    a.nNetmask = 0xFFFFFF00u;
    a.nBroadcast = a.nIp | 0xFFu;
    net.vecAddress.append(a);
    return net;
}

// N is deduced from the array, so a plain pointer does not compile here. The field is zeroed first
// and at most N - 1 bytes are copied, so a text that is too long is cut and the terminating zero
// stays.
template <size_t N>
void Put(unsigned char (&field)[N], const QByteArray& text)
{
    std::memset(field, 0, N);
    std::memcpy(field, text.constData(), qMin<size_t>(N - 1, static_cast<size_t>(text.size())));
}

// Tests also fill this struct by position, as in Camera({4, 1, 1, 2, false, false}), so a field
// inserted or reordered here silently changes the meaning of those calls.
struct CameraEvent
{
    int nId = 0;
    int nHostNet = 0;        // 0: no host interface
    int nHostAddress = 1;    // the host address is 10.0.k.this
    unsigned int nStatus = 1;
    bool bRemote = false;
    bool bOtherModel = false;   // model and manufacturer (two neighbouring columns) differ
};

// Everything that identifies the camera (MAC, IP, serial number, user name) is derived from nId,
// so two events with the same nId describe the same camera, and only host, status, remote flag,
// model and maker can differ between them.
StructDeviceInfo Camera(const CameraEvent& e)
{
    StructDeviceInfo dev;
    dev.nDeviceID = e.nId;
    dev.nTLayerType = MV_GIGE_DEVICE;
    dev.nAccessStatus = e.nStatus;
    dev.bRemoteDevice = e.bRemote;
    dev.stDevInfo.nTLayerType = MV_GIGE_DEVICE;
    dev.stDevInfo.nMacAddrHigh = 0x025E;
    dev.stDevInfo.nMacAddrLow = 0x00010000u + static_cast<unsigned int>(e.nId);
    MV_GIGE_DEVICE_INFO& g = dev.stDevInfo.SpecialInfo.stGigEInfo;
    g.nCurrentIp = Ip("172.16.0.0") + static_cast<unsigned int>(e.nId);
    g.nCurrentSubNetMask = 0xFFFFFF00u;
    Put(g.chSerialNumber, "SN" + QByteArray::number(e.nId));
    Put(g.chUserDefinedName, "cam" + QByteArray::number(e.nId));
    Put(g.chModelName, e.bOtherModel ? "M2" : "M1");
    Put(g.chManufacturerName, e.bOtherModel ? "Maker2" : "Maker1");
    if (e.nHostNet > 0) {
        const StructNetWork net = Net(e.nHostNet, e.nHostAddress);
        g.nNetExport = net.vecAddress[0].nIp;
        dev.stHostNetInfo = HostNetOf(net);
    } else {
        // No interface made by Net has this address. stHostNetInfo keeps its default value here,
        // and Picture::Home relies on that default saying that no host interface was found.
        g.nNetExport = Ip("10.99.0.1");
    }
    return dev;
}

// The tree as it should be: top-level entries "N<id>" or "other", each with its cameras.
struct Picture
{
    struct Top
    {
        int nNetWorkID = 0;   // 0: the last row
        StructNetWork net;
        QVector<StructDeviceInfo> cams;
    };
    // The interfaces stand in the order first reported. The entry with ID 0, if there is one, is
    // at the end; Other() looks nowhere else, so every insertion has to keep it there, and
    // interface numbers in the events must be above 0.
    QVector<Top> tops;

    int Other() const
    {
        return !tops.isEmpty() && tops.last().nNetWorkID == 0 ? tops.size() - 1 : -1;
    }
    // Appending goes at the end, so indexes into tops taken before the call stay right, but
    // references into the list may not.
    int EnsureOther()
    {
        if (Other() < 0)
            tops.append(Top());
        return tops.size() - 1;
    }
    void DropOtherIfEmpty()
    {
        if (Other() >= 0 && tops.last().cams.isEmpty())
            tops.removeLast();
    }
    // t and r are the camera's position only when the result is true. After a miss t equals
    // tops.size() and must not be used as an index.
    bool Find(int nId, int& t, int& r) const
    {
        for (t = 0; t < tops.size(); ++t) {
            for (r = 0; r < tops[t].cams.size(); ++r) {
                if (tops[t].cams[r].nDeviceID == nId)
                    return true;
            }
        }
        return false;
    }
    // The interface holding the host address with the host MAC, else one with the MAC,
    // else the last row (-1).
    int Home(const StructDeviceInfo& dev) const
    {
        if (!dev.stHostNetInfo.bHostNetFound)
            return -1;
        int nByMac = -1;
        for (int t = 0; t < tops.size(); ++t) {
            if (tops[t].nNetWorkID == 0 || tops[t].net.strMacAddress != dev.stHostNetInfo.strHostMacAddress)
                continue;
            for (const StructAddressEntry& a : tops[t].net.vecAddress) {
                if (a.nIp == dev.stHostNetInfo.nHostIp)
                    return t;
            }
            if (nByMac < 0)
                nByMac = t;
        }
        return nByMac;
    }
    void NetWork(const StructNetWork& net, bool bDelete)
    {
        int t = 0;
        while (t < tops.size() && tops[t].nNetWorkID != net.nNetWorkID)
            ++t;
        if (bDelete) {
            if (t == tops.size())
                return;
            // The cameras are copied before EnsureOther(), which may append to tops and so move
            // the entry they are read from. They keep their order and go behind those already
            // under the last row.
            const QVector<StructDeviceInfo> orphans = tops[t].cams;
            // An interface without cameras must not bring the last row into being, since that row
            // may exist only with cameras in it.
            if (!orphans.isEmpty())
                tops[EnsureOther()].cams += orphans;
            // t still names the deleted interface, because the last row could only have been added
            // behind it.
            tops.remove(t);
            return;
        }
        if (t == tops.size()) {
            Top top;
            top.nNetWorkID = net.nNetWorkID;
            top.net = net;
            // A new interface goes in front of the last row if that exists: N1, other becomes N1,
            // N2, other.
            tops.insert(Other() >= 0 ? Other() : tops.size(), top);
            return;
        }
        // Only the interface record changes. Its cameras stay where they are until their own
        // updates arrive, even if the new address no longer fits their host address.
        tops[t].net = net;
    }
    void Device(const StructDeviceInfo& dev, bool bDelete)
    {
        int t = 0, r = 0;
        const bool bKnown = Find(dev.nDeviceID, t, r);
        if (bDelete) {
            if (bKnown) {
                tops[t].cams.remove(r);
                DropOtherIfEmpty();
            }
            return;
        }
        // The target is worked out before the camera is taken out of its old place. That removal
        // changes a camera list but not tops, so the index remains valid.
        int nHome = Home(dev);
        if (bKnown) {
            // The last row is mapped to -1, the value Home() gives for no interface, so that a
            // camera staying there compares as not moved.
            const int nNow = tops[t].nNetWorkID == 0 ? -1 : t;
            if (nNow == nHome) {
                // A camera that stays under its parent is replaced in its own row, so an update
                // without a move must not change the order of rows.
                tops[t].cams[r] = dev;
                return;
            }
            tops[t].cams.remove(r);
        }
        if (nHome < 0)
            nHome = EnsureOther();
        // A moved camera joins the end of the new list, just as a new one does: moving 1 from
        // N1{1,2} to N2{3,4} gives N1{2} N2{3,4,1}.
        tops[nHome].cams.append(dev);
        // This comes after the append, so a last row that has just received the camera is not
        // empty and stays, while one that the camera has just left as its last occupant goes.
        DropOtherIfEmpty();
    }
    // The text form is the same as that of AnnouncedTree::Shape and ModelShape, because the three
    // lists are compared as they are; a change of format has to be made in all of them.
    QStringList Shape() const
    {
        QStringList out;
        for (const Top& top : tops) {
            QStringList ids;
            for (const StructDeviceInfo& d : top.cams)
                ids << QString::number(d.nDeviceID);
            out << (top.nNetWorkID ? QStringLiteral("N%1").arg(top.nNetWorkID) : QStringLiteral("other"))
                       + "{" + ids.join(',') + "}";
        }
        return out;
    }
};

// What a view knows from the model's announcements alone: per top-level row its kind and
// ID and its cells' display texts, per camera row the same.
class AnnouncedTree : public QObject
{
public:
    struct Row
    {
        QString strId;   // "N<id>", "other" or the camera's ID
        QStringList cells;
        QVector<Row> children;
    };

    // The rows already present are read once; from then on only the signals change the copy. It
    // must therefore be created before the events it is to follow, and the model has to outlive
    // it.
    explicit AnnouncedTree(QAbstractItemModel& model) : m_model(model)
    {
        for (int r = 0; r < model.rowCount(); ++r)
            m_rows.append(Read(model.index(r, 0)));
        // This signal comes after the insertion, so the new rows can be read from the model at
        // their final positions. Inserting from first upwards keeps each later position right.
        connect(&model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent, int first, int last) {
            QVector<Row>& list = Children(parent);
            for (int r = first; r <= last; ++r)
                list.insert(r, Read(m_model.index(r, 0, parent)));
        });
        connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex& parent, int first, int last) {
            Children(parent).remove(first, last - first + 1);
        });
        // The rows are moved before the model moves them, while both parents and all row numbers
        // still refer to the arrangement that m_rows holds.
        connect(&model, &QAbstractItemModel::rowsAboutToBeMoved, this,
                [this](const QModelIndex& from, int first, int last, const QModelIndex& to, int dest) {
            QVector<Row>& source = Children(from);
            // The remembered texts travel with the rows and are not read again. If a cell's text
            // changes along with a move, the model has to announce that by dataChanged, or
            // StaleCell() finds it.
            const QVector<Row> moving = source.mid(first, last - first + 1);
            source.remove(first, last - first + 1);
            // For a move within one parent both references name the same list, which the address
            // comparison below detects. Moving row 0 to destination 2 then inserts at 1, since the
            // list is already one row shorter.
            QVector<Row>& target = Children(to);
            // The destination row counts in the list before the move.
            if (&source == &target && dest > last)
                dest -= last - first + 1;
            for (int i = 0; i < moving.size(); ++i)
                target.insert(dest + i, moving[i]);
        });
        connect(&model, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& a, const QModelIndex& b, const QVector<int>& roles) {
            // An empty role list means that any role may have changed, so it counts as a change of
            // the display text too.
            if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole))
                return;
            // Just the announced rectangle of cells is read again. A range that is one column or
            // row too short leaves the old text in the copy, which is how the mistake becomes
            // visible.
            QVector<Row>& list = Children(a.parent());
            for (int r = a.row(); r <= b.row(); ++r) {
                for (int c = a.column(); c <= b.column(); ++c)
                    list[r].cells[c] = m_model.index(r, c, a.parent()).data().toString();
            }
        });
    }

    // "N1{3,4}" per top-level row, as announced.
    QStringList Shape() const
    {
        QStringList out;
        for (const Row& top : m_rows) {
            QStringList ids;
            for (const Row& c : top.children)
                ids << c.strId;
            out << top.strId + "{" + ids.join(',') + "}";
        }
        return out;
    }

    // The first cell whose announced text differs from the model's, as "row/row:column
    // announced|now"; empty when none.
    QString StaleCell() const
    {
        // The loops run over the announced rows, so the result means something only when the
        // shapes already agree; sequences() compares them first and stops on a difference.
        for (int t = 0; t < m_rows.size(); ++t) {
            const QModelIndex top = m_model.index(t, 0);
            if (const QString s = Stale(m_rows[t], top, QString::number(t)); !s.isEmpty())
                return s;
            for (int r = 0; r < m_rows[t].children.size(); ++r) {
                if (const QString s = Stale(m_rows[t].children[r], m_model.index(r, 0, top), QStringLiteral("%1/%2").arg(t).arg(r));
                    !s.isEmpty())
                    return s;
            }
        }
        return QString();
    }

private:
    // Children are read along with their row, so a top-level row that already has cameras when it
    // is announced enters the copy complete.
    Row Read(const QModelIndex& index) const
    {
        Row row;
        const int nKind = index.data(QDeviceTreeModel::KindRole).toInt();
        if (nKind == QDeviceTreeModel::CameraRow)
            row.strId = QString::number(index.data(QDeviceTreeModel::DeviceIdRole).toInt());
        else if (nKind == QDeviceTreeModel::InterfaceRow)
            row.strId = QStringLiteral("N%1").arg(index.data(QDeviceTreeModel::NetWorkIdRole).toInt());
        else
            row.strId = QStringLiteral("other");
        for (int c = 0; c < m_model.columnCount(index.parent()); ++c)
            row.cells << index.siblingAtColumn(c).data().toString();
        for (int r = 0; r < m_model.rowCount(index); ++r)
            row.children.append(Read(m_model.index(r, 0, index)));
        return row;
    }
    // The tree has two levels, so a valid parent is taken to be a top-level row. Passing the index
    // of a camera would pick the wrong list. The reference holds until m_rows itself changes.
    QVector<Row>& Children(const QModelIndex& parent)
    {
        return parent.isValid() ? m_rows[parent.row()].children : m_rows;
    }
    QString Stale(const Row& row, const QModelIndex& index, const QString& where) const
    {
        for (int c = 0; c < row.cells.size(); ++c) {
            const QString now = index.siblingAtColumn(c).data().toString();
            // Both texts go into one arg() call, so a percent sign followed by a digit inside a
            // cell's text is not taken for a placeholder.
            if (row.cells[c] != now)
                return QStringLiteral("%1:%2 %3|%4").arg(where).arg(c).arg(row.cells[c], now);
        }
        return QString();
    }

    QAbstractItemModel& m_model;
    QVector<Row> m_rows;
};

// One step: "N1" (interface 1 new or updated), "N1@5" (its address becomes 10.0.1.5),
// "-N1" (gone), "C7>1" (camera 7 reached through interface 1), "C7>-" (no host
// interface), suffixes s<status>, a<host address>, r (added by address), m (other model
// and maker), "-C7" (gone). Steps of one cycle are separated by spaces, cycles by " | ".
class Feeder
{
public:
    // Both objects are held by reference and must outlive the feeder. The picture should start
    // empty and match the model, since each step is applied to both.
    Feeder(QDeviceEnumMng& mng, Picture& picture) : m_mng(mng), m_picture(picture) {}

    // Emits one manager signal and applies the same event to the picture. It returns false for a
    // step it cannot parse, and callers check that, so a typo in a sequence fails the test instead
    // of being skipped.
    bool Step(const QString& step)
    {
        // Only a leading minus means gone; the one in "C7>-" comes later in the text and means no
        // host interface.
        const bool bDelete = step.startsWith('-');
        const QString body = bDelete ? step.mid(1) : step;
        if (body.startsWith('N')) {
            const QStringList parts = body.mid(1).split('@');
            const int k = parts[0].toInt();
            const StructNetWork net = Net(k, parts.size() > 1 ? parts[1].toInt() : 1);
            const QVariant v = QVariant::fromValue(net);
            if (bDelete) {
                emit m_mng.SigDeleteNetWork(v);
            } else if (m_setNets.contains(k)) {
                emit m_mng.SigUpdateNetWorkInfo(v);
            } else {
                emit m_mng.SigNewNetWork(v);
            }
            // The casts to void give both branches the same type, since remove() and insert()
            // return different ones.
            bDelete ? (void)m_setNets.remove(k) : (void)m_setNets.insert(k);
            m_picture.NetWork(net, bDelete);
            return true;
        }
        if (!body.startsWith('C'))
            return false;
        // "C1>1s2m" splits into ID 1, host 1 and flags s2m. The part from ">" on is optional, so
        // the "C1" of "-C1" matches as well, with empty host and flags.
        static const QRegularExpression re(QStringLiteral("^C(\\d+)(?:>(-|\\d+)((?:[sa]\\d+|[rm])*))?$"));
        const QRegularExpressionMatch m = re.match(body);
        if (!m.hasMatch())
            return false;
        CameraEvent e;
        e.nId = m.captured(1).toInt();
        // An absent host gives an empty text, which toInt() turns into 0, the same as for "-".
        e.nHostNet = m.captured(2) == "-" ? 0 : m.captured(2).toInt();
        static const QRegularExpression reFlag(QStringLiteral("([sa])(\\d+)|([rm])"));
        // The flags may come in any order. A flag left out falls back to its default and not to
        // the previous value: "C1>1s2" followed by "C1>1" sets the status back to 1.
        for (auto it = reFlag.globalMatch(m.captured(3)); it.hasNext();) {
            const QRegularExpressionMatch f = it.next();
            if (f.captured(1) == "s")
                e.nStatus = f.captured(2).toUInt();
            else if (f.captured(1) == "a")
                e.nHostAddress = f.captured(2).toInt();
            else if (f.captured(3) == "r")
                e.bRemote = true;
            else if (f.captured(3) == "m")
                e.bOtherModel = true;
        }
        // For a deletion the record has the default host and status, whatever the camera had
        // before, so Picture::Device goes by the ID alone.
        const StructDeviceInfo dev = Camera(e);
        const QVariant v = QVariant::fromValue(dev);
        if (bDelete)
            emit m_mng.SigDeleteDevice(v);
        else if (m_setCams.contains(e.nId))
            emit m_mng.SigUpdateDeviceInfo(v);
        else
            emit m_mng.SigNewDevice(v);
        bDelete ? (void)m_setCams.remove(e.nId) : (void)m_setCams.insert(e.nId);
        m_picture.Device(dev, bDelete);
        return true;
    }

private:
    QDeviceEnumMng& m_mng;
    Picture& m_picture;
    QSet<int> m_setNets, m_setCams;
};

// The model's own picture, read through its index API.
QStringList ModelShape(const QDeviceTreeModel& model)
{
    // The kind, interface ID and camera ID come from the roles of column 0, read afresh at each
    // call, so this shows the model's present state whatever it has announced.
    QStringList out;
    for (int t = 0; t < model.rowCount(); ++t) {
        const QModelIndex top = model.index(t, 0);
        QStringList ids;
        for (int r = 0; r < model.rowCount(top); ++r)
            ids << QString::number(model.index(r, 0, top).data(QDeviceTreeModel::DeviceIdRole).toInt());
        out << (top.data(QDeviceTreeModel::KindRole).toInt() == QDeviceTreeModel::InterfaceRow
                    ? QStringLiteral("N%1").arg(top.data(QDeviceTreeModel::NetWorkIdRole).toInt())
                    : QStringLiteral("other"))
                   + "{" + ids.join(',') + "}";
    }
    return out;
}

} // namespace

class TestDeviceTreePicture : public FakeSdkTestCase
{
    Q_OBJECT

private slots:
    void sequences_data();
    void sequences();
    void rolesOnEveryColumnAndKeys();
    void cameraChangedNamesTheFields();
    void addCameraByAddress_data();
    void addCameraByAddress();
    void addCameraByAddressReturnsWhileTheListsAreTaken();
};

void TestDeviceTreePicture::sequences_data()
{
    QTest::addColumn<QString>("events");
    QTest::newRow("new, then updated in place")
        << "N1 N2 C1>1 C2>2 C3>- | N1 N2 C1>1s2 C2>2 C3>-s5";
    // The m flag changes two cells side by side, so announcing only one of them leaves the other
    // stale.
    QTest::newRow("a change of neighbouring cells")
        << "N1 C1>1 C2>1 | N1 C1>1m C2>1";
    // Ends as N1{2} N2{3,4,1}: the moved camera goes behind those already there.
    QTest::newRow("move to an interface that has cameras")
        << "N1 N2 C1>1 C2>1 C3>2 C4>2 | N1 N2 C1>2 C2>1 C3>2 C4>2";
    // Camera 1 goes to N2 and back: N1{2} N2{3,1}, then N1{2,1} N2{3}. Each move also changes cell
    // texts, so announcing the move alone would not do.
    QTest::newRow("move and change in one update")
        << "N1 N2 C1>1 C2>1 C3>2 | N1 N2 C1>2s2 C2>1 C3>2 | N1 N2 C1>1m C2>1s5 C3>2";
    // After -N1 the last row holds {1,2}; camera 2 then moves on, giving N2{3,2} and other{1}, and
    // deleting camera 1 removes the last row.
    QTest::newRow("interface gone: its cameras wait under the last row")
        << "N1 N2 C1>1 C2>1 C3>2 | -N1 N2 C1>- C2>2 C3>2 | N2 -C1 C2>2 C3>2";
    // The r flag does not enter the placing: these cameras move between interfaces and the last
    // row by the same rules as the others.
    QTest::newRow("added by address sits under its interface")
        << "N1 N2 C1>1r C2>-r C3>2 | N1 N2 C1>2r C2>1r C3>2 | N1 N2 C1>-r C2>1r C3>2";
    // Covers the last row created and removed by moves, by deletions, and finally without an
    // interface beside it: after -N1 it is the only row, and -C3 leaves an empty tree.
    QTest::newRow("the last row comes and goes")
        << "N1 C1>- | N1 C1>1 | N1 C1>1 C2>- | N1 -C1 -C2 | N1 C3>- | -N1 -C3";
    QTest::newRow("address moves to another link: MAC decides, then the address")
        << "N1 N2 C1>1 C2>2 | N1@5 N2 C1>1a5 C2>2 | N1@5 N2 C1>1 C2>2";
}

void TestDeviceTreePicture::sequences()
{
    QFETCH(QString, events);
    // The declaration order matters: objects are destroyed in reverse, so the feeder, the copy and
    // the tester go before the model they watch, and the model before the manager.
    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    // The tester checks the model's consistency on its own at every change and reports a violation
    // as a failure of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Created while the model is still empty, so every row it knows later must have come through a
    // signal.
    AnnouncedTree announced(model);
    Picture picture;
    Feeder feeder(mng, picture);
    const QStringList cycles = events.split(QStringLiteral(" | "));
    for (int c = 0; c < cycles.size(); ++c) {
        for (const QString& step : cycles[c].split(' ', Qt::SkipEmptyParts))
            QVERIFY2(feeder.Step(step), qPrintable(step));
        const QString where = QStringLiteral("after cycle %1").arg(c + 1);
        QCOMPARE(ModelShape(model), picture.Shape());
        QVERIFY2(announced.Shape() == picture.Shape(),
                 qPrintable(where + ": announced " + announced.Shape().join(' ') + ", expected " + picture.Shape().join(' ')));
        const QString stale = announced.StaleCell();
        QVERIFY2(stale.isEmpty(), qPrintable(where + ": cell not announced " + stale));
        // The count must leave out the last row, which is not an interface.
        QCOMPARE(model.interfaceCount(), picture.Other() >= 0 ? picture.tops.size() - 1 : picture.tops.size());
        QCOMPARE(model.otherCamerasIndex().isValid(), picture.Other() >= 0);
    }
}

void TestDeviceTreePicture::rolesOnEveryColumnAndKeys()
{
    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    Picture picture;
    Feeder feeder(mng, picture);
    // Camera 5 has no host interface, which makes the last row exist; without it
    // otherCamerasIndex() would have nothing to point to in the loop below.
    for (const char* step : {"N1", "C4>1s2", "C5>-"})
        QVERIFY(feeder.Step(step));

    // This has to be the same record that the step "C4>1s2" built, since its key is compared with
    // the one the model gives.
    const StructDeviceInfo cam = Camera({4, 1, 1, 2, false, false});
    const QModelIndex row = model.indexOfDevice(4);
    QVERIFY(row.isValid());
    QCOMPARE(row.parent(), model.indexOfNetWork(1));
    // A view may ask from any cell, so the roles must give the same answer in every column and not
    // just in the first.
    for (int c = 0; c < QDeviceTreeModel::ColumnCount; ++c) {
        const QModelIndex cell = row.siblingAtColumn(c);
        QCOMPARE(cell.data(QDeviceTreeModel::KindRole).toInt(), int(QDeviceTreeModel::CameraRow));
        QCOMPARE(cell.data(QDeviceTreeModel::DeviceIdRole).toInt(), 4);
        QCOMPARE(cell.data(QDeviceTreeModel::NetWorkIdRole).toInt(), 1);
        QCOMPARE(cell.data(QDeviceTreeModel::AccessStatusRole).toInt(), 2);
        QCOMPARE(cell.data(QDeviceTreeModel::StatusSentenceRole).toString(), DeviceEnumText::AccessStatusSentence(2));
        QCOMPARE(cell.data(QDeviceTreeModel::DurableKeyRole).toString(), DeviceEnumText::DurableKey(cam));
        QCOMPARE(cell.data(QDeviceTreeModel::RecordRole).value<StructDeviceInfo>().nDeviceID, 4);
        const QModelIndex net = model.indexOfNetWork(1).siblingAtColumn(c);
        QCOMPARE(net.data(QDeviceTreeModel::KindRole).toInt(), int(QDeviceTreeModel::InterfaceRow));
        QCOMPARE(net.data(QDeviceTreeModel::NetWorkIdRole).toInt(), 1);
        QCOMPARE(net.data(QDeviceTreeModel::RecordRole).value<StructNetWork>().strMacAddress, Net(1).strMacAddress);
        QCOMPARE(model.otherCamerasIndex().siblingAtColumn(c).data(QDeviceTreeModel::KindRole).toInt(),
                 int(QDeviceTreeModel::OtherCamerasRow));
    }
    // A camera under the last row has no interface ID.
    QVERIFY(!model.indexOfDevice(5).siblingAtColumn(3).data(QDeviceTreeModel::NetWorkIdRole).isValid());

    QCOMPARE(model.indexOfKey(DeviceEnumText::DurableKey(cam)), row);
    QCOMPARE(model.indexOfKey(DeviceEnumText::DurableKey(Camera({5, 0, 1, 1, false, false}))), model.indexOfDevice(5));
    QCOMPARE(model.indexOfKey(Net(1).strMacAddress), model.indexOfNetWork(1));
    QVERIFY(!model.indexOfKey(QStringLiteral("GigE/nothing/-")).isValid());
    // An interface without a MAC has no key: the empty key finds nothing, not that row.
    StructNetWork noMac = Net(3);
    noMac.strMacAddress.clear();
    emit mng.SigNewNetWork(QVariant::fromValue(noMac));
    // Shows that the row without a key really is in the model; otherwise the failed lookup below
    // would prove nothing.
    QVERIFY(model.indexOfNetWork(3).isValid());
    QVERIFY(!model.indexOfKey(QString()).isValid());
}

void TestDeviceTreePicture::cameraChangedNamesTheFields()
{
    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    Picture picture;
    Feeder feeder(mng, picture);
    QSignalSpy changed(&model, &QDeviceTreeModel::cameraChanged);
    // The same changes with what each field was and is.
    QStringList listUpdates;
    connect(&model, &QDeviceTreeModel::cameraUpdated, this,
            [&listUpdates](int nId, const QVector<DeviceEnumText::FieldChange>& vecChanges) {
                listUpdates.append(QString::number(nId) + QLatin1Char(' ') + DeviceEnumText::ChangesText(vecChanges));
            });
    for (const char* step : {"N1", "N2", "C1>1", "C1>1"})
        QVERIFY(feeder.Step(step));
    // The second "C1>1" goes out as an update with an identical record, so neither signal may come
    // for it.
    QCOMPARE(changed.size(), 0);   // new, then an update that changed nothing
    QVERIFY(listUpdates.isEmpty());
    QVERIFY(feeder.Step("C1>1s2m"));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toInt(), 1);
    QCOMPARE(changed[0][1].toStringList(), (QStringList{"status", "model", "manufacturer"}));
    QCOMPARE(listUpdates.size(), 1);
    // Only the beginning is compared: the camera's ID, the status with its old and new value, and
    // that the model comes next.
    QVERIFY2(listUpdates[0].startsWith(QStringLiteral("1 status free (1) -> taken (2); model ")), qPrintable(listUpdates[0]));
    QVERIFY(feeder.Step("C1>2s2m"));
    QCOMPARE(changed.size(), 2);
    QCOMPARE(changed[1][1].toStringList(), (QStringList{"netExport", "host"}));
    QVERIFY(feeder.Step("-C1"));
    // A deletion is not a change of fields, so the count stays at 2.
    QCOMPARE(changed.size(), 2);
}

void TestDeviceTreePicture::addCameraByAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("answers");
    QTest::addColumn<QString>("reason");   // empty: added
    QTest::newRow("camera answers") << "203.0.113.99" << true << "";
    QTest::newRow("nothing answers") << "203.0.113.98" << false << "not answering";
    QTest::newRow("0.0.0.0") << "0.0.0.0" << false << "bad address";
    QTest::newRow("multicast") << "239.192.0.10" << false << "bad address";
    QTest::newRow("broadcast") << "255.255.255.255" << false << "bad address";
    // This is the address of Net(1), which the test reports to the model before it asks for the
    // camera.
    QTest::newRow("this host") << "10.0.1.1" << false << "not a camera: an address of this host";
    QTest::newRow("loopback") << "127.0.0.1" << false << "not a camera: an address of this host";
}

// The result always comes later, by the signal, and the camera's row is in the model when
// it does.
void TestDeviceTreePicture::addCameraByAddress()
{
    QFETCH(QString, address);
    QFETCH(bool, answers);
    QFETCH(QString, reason);
    const quint32 nIp = Ip(qPrintable(address));
    FakeCameraSdk::FakeCamera camera;
    if (answers) {
        camera.bHasInfo = true;
        camera.stInfo = FakeCameraSdk::GigE(nIp, 0x025E, 0x00090009, Ip("10.0.1.1"), "SN9", "cam9");
    } else {
        camera.nGetInfoCode = -1;
    }
    // The key is made with just the address filled in, which is all that the request below knows
    // of the camera. It is registered for the silent cases too, with a failing info code.
    FakeCameraSdk::SetCamera(FakeCameraSdk::KeyOf(FakeCameraSdk::GigE(nIp, 0, 0, 0)), camera);

    QDeviceEnumMng mng;
    // Held by pointer so that the model can be destroyed before the manager and before the test
    // ends.
    std::unique_ptr<QDeviceTreeModel> pModel(new QDeviceTreeModel(&mng));
    QDeviceTreeModel& model = *pModel;
    emit mng.SigNewNetWork(QVariant::fromValue(Net(1)));
    // Stays -1 if the handler never runs, which tells that case apart from a signal that came
    // without a row (0).
    int nRowsWhenAnswered = -1;
    QSignalSpy added(&model, &QDeviceTreeModel::cameraAdded);
    // The handler runs during the emission, so it sees whether the row is there at that moment;
    // checking after wait() would also accept a row inserted later.
    connect(&model, &QDeviceTreeModel::cameraAdded, this, [&](quint32, int nID) {
        nRowsWhenAnswered = nID >= 0 && model.indexOfDevice(nID).isValid() ? 1 : 0;
    });
    model.addCameraByAddress(nIp);
    // Checked before the event loop runs again: even a refused address must not be answered from
    // inside the call.
    QCOMPARE(added.size(), 0);
    QVERIFY(added.wait(5000));
    QCOMPARE(added[0][0].value<quint32>(), nIp);
    QCOMPARE(added[0][2].toString(), reason);
    if (answers) {
        QVERIFY(added[0][1].toInt() >= 0);
        QCOMPARE(nRowsWhenAnswered, 1);
        QCOMPARE(model.indexOfDevice(added[0][1].toInt()).siblingAtColumn(QDeviceTreeModel::SerialColumn).data().toString(),
                 QStringLiteral("SN9"));
    } else {
        QCOMPARE(added[0][1].toInt(), -1);
        // A failed request must leave no row behind.
        QCOMPARE(model.cameraCount(), 0);
    }
    // The reference model is invalid from here on; nothing below may use it.
    pModel.reset();
    QTest::qWait(20);   // nothing queued for the destroyed model may arrive
}

// While the worker's device lists are taken (as a running cycle takes them), the request
// waits on the model's thread: the call returns at once, the camera is not asked before the
// lists are free, and the result follows then.
void TestDeviceTreePicture::addCameraByAddressReturnsWhileTheListsAreTaken()
{
    const quint32 nIp = Ip("203.0.113.99");
    FakeCameraSdk::FakeCamera camera;
    camera.bHasInfo = true;
    camera.stInfo = FakeCameraSdk::GigE(nIp, 0x025E, 0x00090009, Ip("10.0.1.1"), "SN9", "cam9");
    FakeCameraSdk::SetCamera(FakeCameraSdk::KeyOf(camera.stInfo), camera);

    QDeviceEnumMng mng;
    QDeviceTreeModel model(&mng);
    QSignalSpy added(&model, &QDeviceTreeModel::cameraAdded);
    // Looks in the fake SDK's call log for an attempt to open this camera, which separates a
    // request that waits from one that has already gone out.
    auto asked = [] {
        const std::vector<std::string> calls = FakeCameraSdk::Calls();
        return std::find(calls.begin(), calls.end(), "CreateHandle(203.0.113.99)") != calls.end();
    };
    {
        // The lock lasts until the end of this block. The wait for the result has to stay outside
        // it, because the request cannot go on while the lists are held.
        const auto lock = QEnumMngThreadTestAccess::LockDevices(*QEnumMngThreadTestAccess::Worker(mng));
        QElapsedTimer timer;
        timer.start();
        model.addCameraByAddress(nIp);
        // Taken directly after the call, before the 100 ms wait. The time is only logged, so a
        // slow machine does not fail the test.
        const qint64 nCallMs = timer.elapsed();
        // qWait() runs the event loop, so a result sent too early would be delivered and counted
        // by the next check.
        QTest::qWait(100);   // the request thread runs meanwhile, and waits for the lists
        QCOMPARE(added.size(), 0);
        QVERIFY(!asked());
        qInfo("addCameraByAddress returned after %lld ms while the device lists were taken", nCallMs);
    }
    QVERIFY(added.wait(5000));
    QVERIFY(asked());
    QVERIFY(added[0][1].toInt() >= 0);
    QVERIFY(model.indexOfDevice(added[0][1].toInt()).isValid());
}

DEM_TEST_MAIN(TestDeviceTreePicture)
#include "tst_device_tree_picture.moc"
