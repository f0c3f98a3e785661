#include "Options.h"

#include <climits>

namespace {

// Longest interval and count accepted: a day between cycles, a million cycles.
constexpr int kMaxWatchSeconds = 86400;
constexpr int kMaxCycles = 1000000;

// The user's text as an error message shows it: on one line, so control characters
// (a line break inside a quoted argument, say) are shown as '?'.
QString Shown(const QString& text)
{
    QString out = text;
    for (QChar& c : out) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('?');
    }
    return out;
}

// A decimal count in [nMin, nMax]: digits only, no sign, no spaces.
bool ParseCount(const QString& text, int nMin, int nMax, int& nValue)
{
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    const int n = text.toInt();
    if (n < nMin || n > nMax)
        return false;
    nValue = n;
    return true;
}

bool ParseTypes(const QString& text, unsigned int& nMask, QString& strError)
{
    unsigned int mask = 0;
    const QStringList parts = text.split(QLatin1Char(','));
    for (const QString& part : parts) {
        const QString name = part.trimmed().toLower();
        if (name == QLatin1String("gige")) {
            mask |= MV_GIGE_DEVICE;
        } else if (name == QLatin1String("usb")) {
            mask |= MV_USB_DEVICE;
        } else {
            strError = QStringLiteral("--types: unknown transport '%1' (use gige, usb)").arg(Shown(part));
            return false;
        }
    }
    nMask = mask;
    return true;
}

} // namespace

bool ParseIpv4(const QString& text, unsigned int& nIp)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    unsigned int value = 0;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        if (part.size() > 1 && part[0] == QLatin1Char('0'))
            return false;   // 010 reads as octal to some tools: refuse the ambiguity
        int octet = 0;
        if (!ParseCount(part, 0, 255, octet))
            return false;
        value = (value << 8) | static_cast<unsigned int>(octet);
    }
    nIp = value;
    return true;
}

ParseResult ParseOptions(const QStringList& args)
{
    ParseResult result;
    Options& o = result.options;

    for (int i = 0; i < args.size(); ++i) {
        QString name = args[i];
        QString value;
        bool bHasValue = false;
        if (name.startsWith(QLatin1String("--"))) {
            const int eq = name.indexOf(QLatin1Char('='));
            if (eq > 0) {
                value = name.mid(eq + 1);
                name = name.left(eq);
                bHasValue = true;
            }
        } else if (name != QLatin1String("-h")) {
            result.strError = QStringLiteral("unexpected argument '%1'").arg(Shown(args[i]));
            return result;
        }

        const bool bTakesValue = name == QLatin1String("--watch") || name == QLatin1String("--add")
            || name == QLatin1String("--types") || name == QLatin1String("--cycles");
        if (bTakesValue && !bHasValue) {
            if (i + 1 >= args.size()) {
                result.strError = QStringLiteral("%1 needs a value").arg(Shown(name));
                return result;
            }
            value = args[++i];
        } else if (!bTakesValue && bHasValue) {
            result.strError = QStringLiteral("%1 takes no value").arg(Shown(name));
            return result;
        }

        if (name == QLatin1String("--help") || name == QLatin1String("-h")) {
            o.bHelp = true;
        } else if (name == QLatin1String("--json")) {
            o.bJson = true;
        } else if (name == QLatin1String("--verbose")) {
            o.bVerbose = true;
        } else if (name == QLatin1String("--watch")) {
            if (!ParseCount(value, 1, kMaxWatchSeconds, o.nWatchSeconds)) {
                result.strError = QStringLiteral("--watch: '%1' is not a number of seconds from 1 to %2")
                                      .arg(Shown(value), QString::number(kMaxWatchSeconds));
                return result;
            }
        } else if (name == QLatin1String("--cycles")) {
            if (!ParseCount(value, 1, kMaxCycles, o.nCycles)) {
                result.strError = QStringLiteral("--cycles: '%1' is not a count from 1 to %2")
                                      .arg(Shown(value), QString::number(kMaxCycles));
                return result;
            }
        } else if (name == QLatin1String("--types")) {
            if (!ParseTypes(value, o.nTypes, result.strError))
                return result;
        } else if (name == QLatin1String("--add")) {
            unsigned int ip = 0;
            if (!ParseIpv4(value, ip)) {
                result.strError = QStringLiteral("--add: '%1' is not an IPv4 address").arg(Shown(value));
                return result;
            }
            // A camera has a unicast address: the unspecified, broadcast, multicast and
            // reserved ranges would turn the unicast probe into something else.
            if (ip == 0 || (ip >> 28) >= 0xE) {
                result.strError = QStringLiteral("--add: '%1' is not a unicast IPv4 address").arg(Shown(value));
                return result;
            }
            o.vecAdd.append(ip);
            o.listAddText.append(value);
        } else {
            result.strError = QStringLiteral("unknown option '%1'").arg(Shown(name));
            return result;
        }
    }
    return result;
}

QString UsageText()
{
    return QStringLiteral(
        "Usage: devenum [options]\n"
        "Lists the host's IPv4 interfaces and the machine-vision cameras it can reach.\n"
        "\n"
        "  --watch SECONDS  refresh every SECONDS and print each change (Ctrl-C ends)\n"
        "  --json           one JSON object per signal per line instead of tables\n"
        "  --add IP         track the GigE camera at IP (repeatable), before the first cycle\n"
        "  --types LIST     transport layers to enumerate: gige, usb or gige,usb (default)\n"
        "  --cycles N       run N cycles (default 1; endless with --watch)\n"
        "  --verbose        write the library's log lines to standard error\n"
        "  --help           this text\n");
}
