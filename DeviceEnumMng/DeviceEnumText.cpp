// The text helpers that hold for every transport; each asks the transport table for what
// differs (the GigE and USB helpers live in the transport files).
#include "DeviceEnumText.h"

#include <QtCore/QStringList>

#include <cstring>

#include "transport/Transport.h"

namespace DeviceEnumText {

namespace {

// What a status value means, from the row of the transport that gives it; null for a
// value that no transport gives.
const Transport::StatusText* FindStatusOf(const Transport::Row& row, int nStatus)
{
    // Compares as int, because callers pass the status signed.
    for (int i = 0; i < row.nStatuses; ++i) {
        if (static_cast<int>(row.pStatuses[i].nStatus) == nStatus)
            return &row.pStatuses[i];
    }
    return nullptr;
}

// Searches the transports in table order and returns the first match, so a value listed by two
// transports takes its text from the earlier row. The Unknown row is the last resort, and null
// means that no row has the value.
const Transport::StatusText* FindStatus(int nStatus)
{
    for (const Transport::Row* pRow : Transport::Rows()) {
        if (const Transport::StatusText* pStatus = FindStatusOf(*pRow, nStatus))
            return pStatus;
    }
    return FindStatusOf(Transport::Unknown(), nStatus);
}

QString TextOf(const StructDeviceInfo& dev, Transport::TextField field)
{
    return Transport::Of(dev.nTLayerType).Text(dev, field);
}

} // namespace

bool IsKnownAccessStatus(unsigned int nStatus)
{
    // The range test comes before the cast: 0xFFFFFFFF would otherwise be looked up as -1.
    return nStatus <= 0x7FFFFFFFu && FindStatus(static_cast<int>(nStatus));
}

QString Ipv4Text(quint32 nIp)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg((nIp >> 24) & 0xFF).arg((nIp >> 16) & 0xFF).arg((nIp >> 8) & 0xFF).arg(nIp & 0xFF);
}

// Accepts just the strict dotted form with four decimal parts. nIp is written on success alone, so
// a caller's value survives a refusal.
bool Ipv4FromText(const QString& text, quint32& nIp)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    quint32 value = 0;
    for (const QString& part : parts) {
        // split keeps empty parts, so "1..2.3" has four parts and is refused here. "0" passes but
        // "01" does not, since some parsers read a leading zero as octal. Three digits at most
        // also keep toUInt from overflowing.
        if (part.isEmpty() || part.size() > 3 || (part.size() > 1 && part[0] == QLatin1Char('0')))
            return false;
        // Checked by hand because toUInt would also take a sign or surrounding spaces.
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        const quint32 octet = part.toUInt();
        if (octet > 255)
            return false;
        // Shifts earlier octets up: 192 then 168 gives 0xC0, then 0xC0A8.
        value = (value << 8) | octet;
    }
    nIp = value;
    return true;
}

bool IsUnicastIpv4(quint32 nIp)
{
    return nIp != 0 && (nIp >> 28) < 0xE;
}

QString Ipv4WithMaskText(quint32 nIp, quint32 nMask)
{
    // A prefix mask is ones followed by zeros: its inverse plus one is a power of two.
    const quint32 inv = ~nMask;
    if ((inv & (inv + 1u)) == 0) {
        int nPrefix = 0;
        // Counts the leading ones. A mask of all ones ends after 32 shifts, when m has become 0.
        for (quint32 m = nMask; m & 0x80000000u; m <<= 1)
            ++nPrefix;
        return Ipv4Text(nIp) + QLatin1Char('/') + QString::number(nPrefix);
    }
    return Ipv4Text(nIp) + QLatin1Char('/') + Ipv4Text(nMask);
}

QString MacText(quint32 nMacHigh, quint32 nMacLow)
{
    // The first two octets are the low 16 bits of nMacHigh, and its upper half is ignored: 0x0011
    // and 0x22334455 give "00:11:22:33:44:55".
    const quint32 bytes[6] = {
        (nMacHigh >> 8) & 0xFF, nMacHigh & 0xFF,
        (nMacLow >> 24) & 0xFF, (nMacLow >> 16) & 0xFF, (nMacLow >> 8) & 0xFF, nMacLow & 0xFF};
    QString text;
    for (int i = 0; i < 6; ++i) {
        if (i)
            text += QLatin1Char(':');
        text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

QString AccessStatusWord(int nStatus)
{
    const Transport::StatusText* pStatus = FindStatus(nStatus);
    return pStatus ? QString::fromLatin1(pStatus->szWord) : QStringLiteral("unknown");
}

QString AccessStatusSentence(int nStatus)
{
    const Transport::StatusText* pStatus = FindStatus(nStatus);
    return pStatus ? QString::fromLatin1(pStatus->szSentence) : QStringLiteral("Unknown access status %1.").arg(nStatus);
}

bool IsAccessFree(int nStatus)
{
    const Transport::StatusText* pStatus = FindStatus(nStatus);
    // A status that no row describes counts as not free.
    return pStatus && pStatus->bFree;
}

QString TransportName(unsigned int nTLayerType)
{
    const Transport::Row* pRow = Transport::Find(nTLayerType);
    // Depends on the type number alone, unlike TransportText, which looks at the whole record.
    // DurableKey builds on this one.
    return pRow ? QString::fromLatin1(pRow->szName) : QStringLiteral("type %1").arg(nTLayerType);
}

QString TransportText(const StructDeviceInfo& dev)
{
    return Transport::Of(dev.nTLayerType).VariantName(dev);
}

unsigned int AllTransportsMask()
{
    return Transport::AllMask();
}

// Parses a comma-separated list into a bit mask, ignoring case and the spaces around each word.
// The first word without a row ends the parse: nMask keeps its old value and pUnknown, if given,
// receives the part untrimmed.
bool TransportMaskFromText(const QString& text, unsigned int& nMask, QString* pUnknown)
{
    unsigned int mask = 0;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QString word = part.trimmed();
        const Transport::Row* pFound = nullptr;
        for (const Transport::Row* pRow : Transport::Rows()) {
            if (word.compare(QLatin1String(pRow->szTypesWord), Qt::CaseInsensitive) == 0)
                pFound = pRow;
        }
        if (!pFound) {
            if (pUnknown)
                *pUnknown = part;
            return false;
        }
        // Type values are single bits that add up, such as 1 for GigE and 4 for USB giving 5;
        // repeating a word changes nothing.
        mask |= pFound->nTLayerType;
    }
    nMask = mask;
    return true;
}

QString TransportWords()
{
    QStringList words;
    for (const Transport::Row* pRow : Transport::Rows())
        words.append(QString::fromLatin1(pRow->szTypesWord));
    return words.join(QStringLiteral(", "));
}

QVector<TransportField> TransportFields(const StructDeviceInfo& dev)
{
    return Transport::Of(dev.nTLayerType).Fields(dev);
}

QString TransportSummary(const StructDeviceInfo& dev)
{
    return Transport::Of(dev.nTLayerType).Summary(dev);
}

bool IsControlCharacter(QChar c)
{
    const ushort u = c.unicode();
    // Covers U+0000 to U+001F (tab and newline included), U+007F to U+009F, and the line and
    // paragraph separators, which can split a line in some readers.
    return u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029;
}

// A null cReplacement drops the character; otherwise each one is replaced one for one, which keeps
// the length. bKeepLineSeparators lets U+2028 and U+2029 through.
QString WithoutControlCharacters(const QString& text, QChar cReplacement, bool bKeepLineSeparators)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const bool bSeparator = c.unicode() == 0x2028 || c.unicode() == 0x2029;
        if (!IsControlCharacter(c) || (bKeepLineSeparators && bSeparator))
            out += c;
        else if (!cReplacement.isNull())
            out += cReplacement;
    }
    return out;
}

QString FieldText(const unsigned char* pField, int nWidth)
{
    if (!pField || nWidth <= 0)
        return QString();
    // A device field may fill its whole width with no terminator, so the search is bounded: 16
    // characters in a 16-byte field give a length of 16. Bytes after the first NUL are ignored.
    const void* pNul = std::memchr(pField, 0, static_cast<size_t>(nWidth));
    const int nLen = pNul ? static_cast<int>(static_cast<const unsigned char*>(pNul) - pField) : nWidth;
    return WithoutControlCharacters(QString::fromUtf8(reinterpret_cast<const char*>(pField), nLen), QChar(), true);
}

QString SerialNumber(const StructDeviceInfo& dev)
{
    return TextOf(dev, Transport::TextField::Serial);
}

QString UserDefinedName(const StructDeviceInfo& dev)
{
    return TextOf(dev, Transport::TextField::UserDefinedName);
}

QString ModelName(const StructDeviceInfo& dev)
{
    return TextOf(dev, Transport::TextField::Model);
}

QString ManufacturerName(const StructDeviceInfo& dev)
{
    return TextOf(dev, Transport::TextField::Manufacturer);
}

QString DeviceVersion(const StructDeviceInfo& dev)
{
    return TextOf(dev, Transport::TextField::Version);
}

QString DisplayName(const StructDeviceInfo& dev)
{
    // The first non-empty text wins: user-defined name, then model, then serial number. The result
    // is empty when the camera has none of them.
    for (const QString& text : {UserDefinedName(dev), ModelName(dev), SerialNumber(dev)}) {
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

QString DurableKey(const StructDeviceInfo& dev)
{
    const QString mac = CameraMacText(dev);
    // The percent sign must be escaped first, or the "%" of an inserted "%2F" would be escaped
    // again. "A/1%" becomes "A%2F1%25".
    QString serial = SerialNumber(dev);
    // A separator inside a serial number is escaped, so that no two cameras share a key.
    serial.replace(QLatin1Char('%'), QLatin1String("%25")).replace(QLatin1Char('/'), QLatin1String("%2F"));
    // GigE: the camera's MAC; USB: the port it is plugged into (cameras without a serial,
    // or of one serial, are told apart by it).
    const QString place = mac.isEmpty() ? UsbPortText(dev) : mac;
    // The key has three parts, transport/serial/place. An empty serial leaves two slashes
    // together, and an unknown place is written as "-".
    return TransportName(dev.nTLayerType) + QLatin1Char('/') + serial + QLatin1Char('/')
        + (place.isEmpty() ? QStringLiteral("-") : place);
}

// Returns the reason for refusing the address, or an empty string when it may be used.
QString AddressRefusal(quint32 nIp, const QVector<quint32>& vecHostIps)
{
    if (!IsUnicastIpv4(nIp))
        return QStringLiteral("bad address");
    if ((nIp >> 24) == 127 || vecHostIps.contains(nIp))
        return QStringLiteral("not a camera: an address of this host");
    return QString();
}

bool IsLinkDown(const StructNetWork& net)
{
    // A down link is recorded as a first entry with address 0. An interface without entries does
    // not count as down.
    return !net.vecAddress.isEmpty() && net.vecAddress.first().nIp == 0;
}

QString NetWorkNameText(const StructNetWork& net)
{
    if (!IsLinkDown(net))
        return net.strNetWorkName;
    const QString suffix = QStringLiteral("[0.0.0.0]");
    QString name = net.strNetWorkName;
    if (name.endsWith(suffix))
        name.chop(suffix.size());
    return name + QStringLiteral(" (down, no IPv4 address)");
}

QString AddressListText(const StructNetWork& net)
{
    QStringList parts;
    for (const StructAddressEntry& a : net.vecAddress) {
        // Zero addresses are skipped, so a down link with just that entry gives an empty text.
        if (a.nIp != 0)
            parts.append(Ipv4WithMaskText(a.nIp, a.nNetmask));
    }
    return parts.join(QStringLiteral(", "));
}

QString AccessStatusText(unsigned int nStatus)
{
    // The number stays beside the word, so a value without a row is still readable as "unknown
    // (N)".
    return QStringLiteral("%1 (%2)").arg(AccessStatusWord(static_cast<int>(nStatus))).arg(nStatus);
}

QString HostInterfaceText(const StructDeviceInfo& dev)
{
    const StructHostNetInfo& h = dev.stHostNetInfo;
    if (!h.bHostNetFound)
        return QString();
    // Falls back to the host address when the interface has no name.
    return h.strHostNetName.isEmpty() ? Ipv4Text(h.nHostIp) : h.strHostNetName;
}

namespace {

RecordField TextField(const char* szName, const QString& text)
{
    // Value and display text are the same here; fields whose raw value is a number or bool are
    // built by hand in DeviceFields.
    return {QString::fromLatin1(szName), text, text};
}

} // namespace

// Lists what counts as a change to a camera. ChangedFields pairs entries by name, so names must be
// unique, and they appear as the "field" member of the JSON changes.
QVector<RecordField> DeviceFields(const StructDeviceInfo& dev)
{
    QVector<RecordField> f;
    f.append(TextField("transport", TransportText(dev)));
    f.append({QStringLiteral("status"), dev.nAccessStatus, AccessStatusText(dev.nAccessStatus)});
    f.append(TextField("serial", SerialNumber(dev)));
    f.append(TextField("name", UserDefinedName(dev)));
    f.append(TextField("model", ModelName(dev)));
    f.append(TextField("manufacturer", ManufacturerName(dev)));
    f.append(TextField("version", DeviceVersion(dev)));
    f.append({QStringLiteral("added"), dev.bRemoteDevice,
              dev.bRemoteDevice ? QStringLiteral("yes") : QStringLiteral("no")});
    // The transport's own fields; the host field names the interface as it is listed.
    for (const TransportField& field : TransportFields(dev)) {
        // The buffer behind qPrintable lives until this statement ends, and TextField copies the
        // name before that.
        f.append(TextField(qPrintable(field.strKey),
                           field.strKey == QLatin1String("host") ? HostInterfaceText(dev) : field.strText));
    }
    return f;
}

QVector<RecordField> NetWorkFields(const StructNetWork& net)
{
    // The interface ID and the broadcast addresses are not listed, so a difference in those alone
    // yields no FieldChange.
    return {TextField("name", NetWorkNameText(net)), TextField("description", net.strDescription),
            TextField("mac", net.strMacAddress), TextField("addresses", AddressListText(net))};
}

// Reports changed and added fields in the order of the newer list, then removed ones in the order
// of the older. The two bools at the end of each entry say whether the field existed before and
// after, which separates a missing field from an empty one.
QVector<FieldChange> ChangedFields(const QVector<RecordField>& before, const QVector<RecordField>& after)
{
    auto find = [](const QVector<RecordField>& list, const QString& name) -> const RecordField* {
        for (const RecordField& field : list) {
            if (field.strName == name)
                return &field;
        }
        return nullptr;
    };
    QVector<FieldChange> changes;
    for (const RecordField& now : after) {
        const RecordField* pOld = find(before, now.strName);
        if (!pOld) {
            // Added field: the old side is blank and marked absent.
            changes.append({now.strName, QVariant(), now.value, QString(), now.strText, false, true});
        } else if (pOld->strText != now.strText || pOld->value != now.value) {
            // Either a different text or a different raw value is enough to report the field.
            changes.append({now.strName, pOld->value, now.value, pOld->strText, now.strText, true, true});
        }
    }
    // The second pass finds fields that the newer list lacks, for instance those of a transport
    // the record no longer has.
    for (const RecordField& old : before) {
        if (!find(after, old.strName))
            changes.append({old.strName, old.value, QVariant(), old.strText, QString(), true, false});
    }
    return changes;
}

QString ChangesText(const QVector<FieldChange>& vecChanges)
{
    // A missing field shows as "-" and an empty one as a pair of quotes. Control characters become
    // "?", which keeps the result on one line.
    auto shown = [](bool bPresent, const QString& text) {
        return !bPresent ? QStringLiteral("-")
                         : (text.isEmpty() ? QStringLiteral("\"\"") : WithoutControlCharacters(text, QLatin1Char('?')));
    };
    QStringList parts;
    for (const FieldChange& c : vecChanges) {
        // The three-argument arg fills the places in one pass, so a "%1" inside a camera's name is
        // not taken for a placeholder.
        parts.append(QStringLiteral("%1 %2 -> %3")
                         .arg(c.strField, shown(c.bFromPresent, c.strFromText), shown(c.bToPresent, c.strToText)));
    }
    return parts.join(QStringLiteral("; "));
}

QVector<FieldChange> ChangedFields(const StructDeviceInfo& before, const StructDeviceInfo& after)
{
    return ChangedFields(DeviceFields(before), DeviceFields(after));
}

QVector<FieldChange> ChangedFields(const StructNetWork& before, const StructNetWork& after)
{
    return ChangedFields(NetWorkFields(before), NetWorkFields(after));
}

// Returns a position in vecNetWorks, not an nNetWorkID, or -1 when nothing matches. An interface
// with both the MAC and the address wins; otherwise the first with the same MAC is taken.
int HostNetWorkIndex(const StructDeviceInfo& dev, const QVector<StructNetWork>& vecNetWorks)
{
    const StructHostNetInfo& h = dev.stHostNetInfo;
    if (!h.bHostNetFound)
        return -1;
    int nByMac = -1;
    for (int i = 0; i < vecNetWorks.size(); ++i) {
        const StructNetWork& net = vecNetWorks[i];
        // Two empty MACs compare equal, so an interface without a MAC can still match by address
        // below.
        if (net.strMacAddress != h.strHostMacAddress)
            continue;
        for (const StructAddressEntry& a : net.vecAddress) {
            if (a.nIp == h.nHostIp)
                return i;
        }
        // Remembers the fallback but keeps looking: if interfaces 0 and 2 share the MAC and 2 has
        // the address, 2 is returned; if neither has it, 0 is. An empty MAC identifies nothing, so
        // it is no fallback.
        if (nByMac < 0 && !net.strMacAddress.isEmpty())
            nByMac = i;
    }
    return nByMac;
}

} // namespace DeviceEnumText
