/*
 * Turns a broker URL into connection settings and checks the PC name and the password file that go
 * with them. A URL is cut from the outside in: scheme, then everything before the first '/', then
 * user, port and host, and last the topic prefix. The first part that fails ends the parsing with
 * a sentence for the user. PC name and prefix go through the same character check, because both
 * become parts of the topics prefix/name/kind. The functions share no state, and results reach the
 * caller's variables only on success.
 */
#include "DeviceEnumPublish.h"

#include <QtCore/QFile>

#include <DeviceEnumMng/DeviceEnumText.h>

namespace {

// Lengths count QChar units, not bytes. Prefix and PC name together are at most 264 units, or 792
// bytes in UTF-8, far below MQTT's limit of 65535 bytes for a topic.
constexpr int kMaxPrefix = 200;
constexpr int kMaxHostName = 64;
constexpr int kMaxUser = 128;

// A topic level of ours: no wildcard, no separator, no control character.
bool IsTopicText(const QString& text)
{
    // '/' and an empty text pass here, since a prefix may have several levels. Callers that need
    // one level or a non-empty text check that themselves.
    for (const QChar c : text) {
        if (DeviceEnumText::IsControlCharacter(c) || c == QLatin1Char('+') || c == QLatin1Char('#'))
            return false;
    }
    return true;
}

// A DNS name or an IPv4 address as letters, digits, '-' and '.'.
bool IsHostText(const QString& text)
{
    if (text.isEmpty() || text.size() > 253 || text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : text) {
        const bool bOk = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') || c == QLatin1Char('.');
        if (!bOk)
            return false;
    }
    return true;
}

} // namespace

bool IsPublishHostName(const QString& strName)
{
    // The name is exactly one topic level. With a '/' in it, prefix/name/kind would gain a level
    // and the name could no longer be told from the kind.
    return !strName.isEmpty() && strName.size() <= kMaxHostName && !strName.contains(QLatin1Char('/'))
        && IsTopicText(strName);
}

bool ParsePublishUrl(const QString& strUrl, PublishTarget& target, QString& strError)
{
    // The URL itself never appears in a sentence: it may hold a password.
    PublishTarget t;
    QString rest;
    if (strUrl.startsWith(QLatin1String("mqtt://"))) {
        rest = strUrl.mid(7);
    } else if (strUrl.startsWith(QLatin1String("mqtts://"))) {
        t.bTls = true;
        // The default for TLS; a port written in the URL replaces it below.
        t.nPort = 8883;
        rest = strUrl.mid(8);
    } else {
        strError = QStringLiteral("the broker URL must start with mqtt:// or mqtts://");
        return false;
    }
    const int nSlash = rest.indexOf(QLatin1Char('/'));
    const QString authority = nSlash < 0 ? rest : rest.left(nSlash);
    const QString prefix = nSlash < 0 ? QString() : rest.mid(nSlash + 1);

    QString hostPort = authority;
    // Splitting at the last '@' keeps the host part free of it. In a@b@host the user becomes a@b,
    // which the check below refuses.
    const int nAt = authority.lastIndexOf(QLatin1Char('@'));
    if (nAt >= 0) {
        const QString user = authority.left(nAt);
        hostPort = authority.mid(nAt + 1);
        if (user.contains(QLatin1Char(':'))) {
            strError = QStringLiteral("a password in the broker URL is not accepted "
                                      "(give it in DEVENUM_MQTT_PASSWORD or a password file)");
            return false;
        }
        if (user.isEmpty() || user.size() > kMaxUser || user.contains(QLatin1Char('@')) || !IsTopicText(user)) {
            strError = QStringLiteral("the broker URL's user name is empty or holds characters not accepted");
            return false;
        }
        t.strUser = user;
    }
    QString host = hostPort;
    // IPv6 addresses do not get through: [::1]:1883 leaves [::1] as the host, which IsHostText
    // refuses, and a bare [::1] already fails as a port.
    const int nColon = hostPort.lastIndexOf(QLatin1Char(':'));
    if (nColon >= 0) {
        host = hostPort.left(nColon);
        const QString port = hostPort.mid(nColon + 1);
        // The digits are checked by hand because toInt would also take a sign. Five digits at most
        // cannot overflow an int, and a bad text becomes 0, which the range check refuses, as it
        // does 99999.
        bool bOk = !port.isEmpty() && port.size() <= 5;
        for (const QChar c : port)
            bOk = bOk && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const int n = bOk ? port.toInt() : 0;
        if (n < 1 || n > 65535) {
            strError = QStringLiteral("the broker URL's port is not a number from 1 to 65535");
            return false;
        }
        t.nPort = n;
    }
    if (!IsHostText(host)) {
        strError = QStringLiteral("the broker URL has no host, or a host that is not a name or an IPv4 address");
        return false;
    }
    t.strHost = host;
    const bool bPrefixOk = !prefix.isEmpty() && prefix.size() <= kMaxPrefix && !prefix.startsWith(QLatin1Char('/'))
        && !prefix.endsWith(QLatin1Char('/')) && !prefix.contains(QLatin1String("//")) && IsTopicText(prefix)
        && !prefix.contains(QLatin1Char('?'));
    if (!bPrefixOk) {
        strError = QStringLiteral("the broker URL needs a topic prefix after the host (mqtt://host/plant/line1), "
                                  "without '+', '#', empty levels or control characters");
        return false;
    }
    t.strPrefix = prefix;
    target = t;
    return true;
}

// Takes the first line only, without its line end: "abc\r\n" gives abc, while blanks around the
// password stay part of it. An empty file succeeds with an empty password. On failure strPassword
// is unchanged.
bool ReadPasswordFile(const QString& strPath, QString& strPassword, QString& strError)
{
    constexpr qint64 kMaxPasswordFile = 4096;
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPasswordFile) {
        strError = QStringLiteral("cannot read '%1' (or it is larger than %2 bytes)").arg(strPath).arg(kMaxPasswordFile);
        return false;
    }
    QByteArray line = file.readLine(kMaxPasswordFile + 1);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    strPassword = QString::fromUtf8(line);
    line.fill('\0');
    return true;
}
