/*
 * Turns MQTT messages into a table of PCs, each with an online state, interfaces and cameras.
 * Accept splits the topic into PC and kind, finds or adds the PC's entry, and passes the payload
 * to the handler for that kind. The two list handlers check the envelope with ListOf and build the
 * new list aside, so a bad item leaves the old list in place. Refused messages go through Skip,
 * which counts them and keeps the latest reason. Nothing here locks, so calls must not overlap.
 */
#include "FleetPicture.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <DeviceEnumMng/DeviceEnumText.h>

#include "DeviceEnumPublish.h"

namespace {

// A text member, cut to a length a view can show, with control characters and line
// separators replaced, so that a hostile publisher cannot break a line of the view.
QString Text(const QJsonObject& o, const char* szName)
{
    // toString() gives an empty string for a missing or non-text member, so callers cannot tell
    // those from empty text. The cut comes first and bounds the work of the replacement.
    return DeviceEnumText::WithoutControlCharacters(
        o.value(QLatin1String(szName)).toString().left(FleetPicture::kMaxTextChars), QChar(0xFFFD));
}

// A whole number member within [nMin, nMax]; false for any other value.
bool Number(const QJsonObject& o, const char* szName, int nMin, int nMax, int& nValue)
{
    const QJsonValue v = o.value(QLatin1String(szName));
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    // The range test comes before the cast because converting a double too large for long long is
    // undefined. With limits 0 and 1000, 3.0 passes, 3.5 fails because its cast gives 3, and 1e300
    // never reaches the cast.
    if (d < nMin || d > nMax || d != static_cast<double>(static_cast<long long>(d)))
        return false;
    nValue = static_cast<int>(d);
    return true;
}

// The list document of one kind ("interfaces", "cameras") for this PC, of at most nMax
// items: its items and its time (invalid when it has none); false with strWhy set for
// anything else.
bool ListOf(const QByteArray& payload, const char* szKind, const QString& strHost, int nMax, QJsonArray& items,
            QDateTime& time, QString& strWhy)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        strWhy = QStringLiteral("not a JSON object");
        return false;
    }
    const QJsonObject o = doc.object();
    // The host inside the payload must equal the one in the topic, so a list sent under another
    // PC's topic is refused.
    if (o.value(QStringLiteral("type")).toString() != QLatin1String(szKind)
        || o.value(QStringLiteral("host")).toString() != strHost || !o.value(QLatin1String(szKind)).isArray()) {
        strWhy = QStringLiteral("not a %1 list of this PC").arg(QLatin1String(szKind));
        return false;
    }
    items = o.value(QLatin1String(szKind)).toArray();
    if (items.size() > nMax) {
        strWhy = QStringLiteral("more than %1").arg(nMax);
        return false;
    }
    // A missing or unreadable time gives an invalid QDateTime and is no failure; the callers then
    // keep the earlier pictureTime.
    time = QDateTime::fromString(o.value(QStringLiteral("time")).toString(), Qt::ISODateWithMs);
    return true;
}

} // namespace

FleetPicture::FleetPicture(const QString& strPrefix)
    : m_strPrefix(strPrefix)
{
}

// The result is always false, so a caller can record the reason and report "no change" in one
// return.
bool FleetPicture::Skip(const QString& strWhy)
{
    ++m_nSkipped;
    m_strLastNote = strWhy;
    return false;
}

bool FleetPicture::Accept(const QString& strTopic, const QByteArray& payload, const QDateTime& now)
{
    // The slash belongs to the head, so prefix "plant/line1" does not match "plant/line10/...".
    // For "plant/line1/pc7/cameras" the rest is "pc7/cameras", nSlash is 3, the host "pc7" and the
    // kind "cameras". Without a slash the host stays empty and is refused below.
    const QString head = m_strPrefix.isEmpty() ? QString() : m_strPrefix + QLatin1Char('/');
    if (!strTopic.startsWith(head))
        return Skip(QStringLiteral("a message outside the prefix"));
    const QString rest = strTopic.mid(head.size());
    const int nSlash = rest.indexOf(QLatin1Char('/'));
    const QString host = nSlash < 0 ? QString() : rest.left(nSlash);
    const QString kind = nSlash < 0 ? QString() : rest.mid(nSlash + 1);
    if (!IsPublishHostName(host))
        return Skip(QStringLiteral("a topic whose PC name is not one of ours"));
    const bool bKnownKind = kind == QLatin1String("state") || kind == QLatin1String("interfaces")
        || kind == QLatin1String("cameras") || kind == QLatin1String("events");
    if (!bKnownKind)
        return Skip(QStringLiteral("%1: an unknown topic").arg(host));
    if (kind == QLatin1String("events"))
        return false;       // the lists carry the picture; an event only says it moved
    auto it = m_mapPcs.find(host);
    if (it == m_mapPcs.end()) {
        // An empty retained message clears a topic: nothing to add for a PC not known.
        if (payload.isEmpty())
            return false;
        // The limit is tested only for a new PC; those already in the map go on being updated when
        // it is full.
        if (m_mapPcs.size() >= kMaxPcs)
            return Skip(QStringLiteral("more than %1 PCs: %2 not shown").arg(kMaxPcs).arg(host));
        FleetPc pc;
        pc.strHost = host;
        it = m_mapPcs.insert(host, pc);
    }
    FleetPc& pc = *it;
    if (kind == QLatin1String("state"))
        return AcceptState(pc, payload, now);
    if (kind == QLatin1String("interfaces"))
        return AcceptInterfaces(pc, payload);
    return AcceptCameras(pc, payload);
}

bool FleetPicture::AcceptState(FleetPc& pc, const QByteArray& payload, const QDateTime& now)
{
    bool bOnline = false;
    if (payload == "online")
        bOnline = true;
    else if (payload != "offline")
        return Skip(QStringLiteral("%1: a state that is neither online nor offline").arg(pc.strHost));
    // The first state counts as a change even when it is "offline", the default of bOnline,
    // because bStateKnown is still false. A repeat returns early so that stateSince keeps the
    // moment of the real change.
    if (pc.bStateKnown && pc.bOnline == bOnline)
        return false;
    pc.bStateKnown = true;
    pc.bOnline = bOnline;
    pc.stateSince = now;
    return true;
}

bool FleetPicture::AcceptInterfaces(FleetPc& pc, const QByteArray& payload)
{
    QJsonArray items;
    QString strWhy;
    QDateTime time;
    if (!ListOf(payload, "interfaces", pc.strHost, kMaxInterfaces, items, time, strWhy))
        return Skip(QStringLiteral("%1/interfaces: %2").arg(pc.strHost, strWhy));
    QVector<FleetInterface> list;
    for (const QJsonValue& v : items) {
        const QJsonObject o = v.toObject();
        FleetInterface net;
        if (!v.isObject() || !Number(o, "nNetWorkID", 0, 1 << 30, net.nId))
            return Skip(QStringLiteral("%1/interfaces: an interface without its ID").arg(pc.strHost));
        net.strName = Text(o, "strNetWorkName");
        net.strMac = Text(o, "strMacAddress");
        const QJsonArray addresses = o.value(QStringLiteral("vecAddress")).toArray();
        // Only the first address is kept. An interface without one stays in the list with an empty
        // strAddress.
        if (!addresses.isEmpty()) {
            const QJsonObject a = addresses.first().toObject();
            net.strAddress = Text(a, "nIp") + QLatin1Char('/') + Text(a, "nNetmask");
        }
        list.append(net);
    }
    // Both list handlers write this one field, so it tells the time of whichever list came last
    // with a valid time.
    if (time.isValid())
        pc.pictureTime = time;
    pc.vecInterfaces = list;
    // The new list is not compared with the old one: a repeated identical list is reported as a
    // change too.
    return true;
}

bool FleetPicture::AcceptCameras(FleetPc& pc, const QByteArray& payload)
{
    QJsonArray items;
    QString strWhy;
    QDateTime time;
    if (!ListOf(payload, "cameras", pc.strHost, kMaxCameras, items, time, strWhy))
        return Skip(QStringLiteral("%1/cameras: %2").arg(pc.strHost, strWhy));
    QVector<FleetCamera> list;
    for (const QJsonValue& v : items) {
        const QJsonObject o = v.toObject();
        FleetCamera cam;
        if (!v.isObject() || !Number(o, "nDeviceID", 0, 1 << 30, cam.nId) || !Number(o, "nAccessStatus", 0, 1000, cam.nStatus))
            return Skip(QStringLiteral("%1/cameras: a camera without its ID or status").arg(pc.strHost));
        // Unlike the ID and the status, this member is optional: missing or out of range, it
        // becomes -1 and the camera is kept.
        if (!Number(o, "hostNetWorkID", 0, 1 << 30, cam.nHostId))
            cam.nHostId = -1;
        cam.strTransport = Text(o, "transport");
        cam.strStatusWord = Text(o, "statusWord");
        cam.strKey = Text(o, "key");
        cam.strSerial = Text(o, "serial");
        cam.strModel = Text(o, "model");
        cam.strName = Text(o, "userName");
        if (cam.strName.isEmpty())
            cam.strName = cam.strModel;
        cam.strIp = Text(o, "ip");
        cam.strMac = Text(o, "mac");
        list.append(cam);
    }
    if (time.isValid())
        pc.pictureTime = time;
    pc.vecCameras = list;
    return true;
}

// bStateKnown stays true, so after a reconnect "online" is a change with a new stateSince, while
// "offline" is a repeat and keeps the time of the loss. PCs already offline keep their older time,
// and the lists stay as they were.
void FleetPicture::ConnectionLost(const QDateTime& now)
{
    for (FleetPc& pc : m_mapPcs) {
        if (pc.bStateKnown && pc.bOnline) {
            pc.bOnline = false;
            pc.stateSince = now;
        }
    }
}
