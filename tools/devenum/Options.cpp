#include "Options.h"

#include <climits>

#include <DeviceEnumMng/DeviceEnumText.h>

namespace {

// Interval and count accepted: 0.2 s to a day between cycles, a million cycles.
constexpr int kMinWatchMs = 200;
constexpr int kMaxWatchMs = 86400 * 1000;
constexpr int kMaxCycles = 1000000;
// The range of the discovery wait that the camera SDK accepts.
constexpr int kMaxWaitMs = 10000;

// The user's text as an error message shows it: on one line, so control characters
// (a line break inside a quoted argument, say) are shown as '?'.
QString Shown(const QString& text)
{
    return DeviceEnumText::WithoutControlCharacters(text, QLatin1Char('?'));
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

// Seconds as digits with at most three decimals ("2", "0.5", "1.25"), in milliseconds
// within [nMinMs, nMaxMs]: no sign, exponent or spaces.
bool ParseSeconds(const QString& text, int nMinMs, int nMaxMs, int& nMs)
{
    const int nDot = text.indexOf(QLatin1Char('.'));
    const QString whole = nDot < 0 ? text : text.left(nDot);
    const QString fraction = nDot < 0 ? QString() : text.mid(nDot + 1);
    if (whole.isEmpty() || whole.size() > 6 || (nDot >= 0 && (fraction.isEmpty() || fraction.size() > 3)))
        return false;
    for (const QChar c : whole + fraction) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    const qint64 n = whole.toLongLong() * 1000 + (fraction.isEmpty() ? 0 : QString(fraction + "00").left(3).toInt());
    if (n < nMinMs || n > nMaxMs)
        return false;
    nMs = static_cast<int>(n);
    return true;
}

bool ParseTypes(const QString& text, unsigned int& nMask, QString& strError)
{
    QString unknown;
    if (DeviceEnumText::TransportMaskFromText(text, nMask, &unknown))
        return true;
    strError = QStringLiteral("--types: unknown transport '%1' (use %2)").arg(Shown(unknown), DeviceEnumText::TransportWords());
    return false;
}

} // namespace

bool ParseIpv4(const QString& text, unsigned int& nIp)
{
    return DeviceEnumText::Ipv4FromText(text, nIp);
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
            || name == QLatin1String("--types") || name == QLatin1String("--cycles")
            || name == QLatin1String("--wait");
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
        } else if (name == QLatin1String("--version")) {
            o.bVersion = true;
        } else if (name == QLatin1String("--changes")) {
            o.bChanges = true;
        } else if (name == QLatin1String("--on-change")) {
            o.bOnChange = true;
        } else if (name == QLatin1String("--fail-if-none")) {
            o.bFailIfNone = true;
        } else if (name == QLatin1String("--wait")) {
            if (!ParseCount(value, 1, kMaxWaitMs, o.nWaitMs)) {
                result.strError = QStringLiteral("--wait: '%1' is not a number of milliseconds from 1 to %2")
                                      .arg(Shown(value), QString::number(kMaxWaitMs));
                return result;
            }
        } else if (name == QLatin1String("--json")) {
            o.bJson = true;
        } else if (name == QLatin1String("--verbose")) {
            o.bVerbose = true;
        } else if (name == QLatin1String("--watch")) {
            if (!ParseSeconds(value, kMinWatchMs, kMaxWatchMs, o.nWatchMs)) {
                result.strError = QStringLiteral("--watch: '%1' is not a number of seconds from 0.2 to %2")
                                      .arg(Shown(value), QString::number(kMaxWatchMs / 1000));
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
            if (!DeviceEnumText::IsUnicastIpv4(ip)) {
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
    if (o.bOnChange && o.nWatchMs == 0)
        result.strError = QStringLiteral("--on-change needs --watch SECONDS (the interval it keeps as well)");
    return result;
}

QString UsageText()
{
    return QStringLiteral(
        "Usage: devenum [options]\n"
        "Lists the host's IPv4 interfaces and the machine-vision cameras it can reach.\n"
        "\n"
        "  --watch SECONDS  refresh every SECONDS (0.2 to 86400, decimals allowed) and print\n"
        "                   each change (Ctrl-C ends)\n"
        "  --on-change      with --watch: also refresh within 100 ms of a USB camera\n"
        "                   plugged or unplugged or a link or address change\n"
        "  --json           one JSON object per line instead of tables (schema below)\n"
        "  --changes        print only new, gone and changed records, field by field\n"
        "                   (an unchanged network prints nothing after the first cycle)\n"
        "  --add IP         track the GigE camera at IP (repeatable), before the first cycle\n"
        "  --types LIST     transport layers to enumerate: gige, usb or gige,usb (default)\n"
        "  --cycles N       run N cycles (default 1; endless with --watch)\n"
        "  --wait MS        GigE discovery wait, 1 to 10000 ms (sets MV_GIGE_DISCOVERY_WAIT_MS)\n"
        "  --fail-if-none   exit with 1 when no cycle of the run listed a camera\n"
        "  --verbose        write the library's log lines to standard error\n"
        "  --version        print the version and exit\n"
        "  --help           this text\n"
        "\n"
        "Exit status: 0 done; 1 no camera listed, with --fail-if-none; 2 bad arguments;\n"
        "3 an --add camera not reached (not with --watch); 130 or 143 stopped by SIGINT or\n"
        "SIGTERM (after the running cycle's lines). Standard error says why for 1 and 3.\n"
        "\n"
        "JSON lines: every line is one object; its first members are \"type\" and \"time\"\n"
        "(ISO 8601, UTC, milliseconds).\n"
        "  {\"type\":\"signal\",\"time\":T,\"signal\":S,\"device\":D}  S: SigNewDevice,\n"
        "      SigUpdateDeviceInfo, SigDeleteDevice\n"
        "  {\"type\":\"signal\",\"time\":T,\"signal\":S,\"network\":N}  S: SigNewNetWork,\n"
        "      SigUpdateNetWorkInfo, SigDeleteNetWork\n"
        "      with --changes an update also has \"changes\":[{\"field\":F,\"from\":A,\"to\":B,\n"
        "      \"fromText\":TA,\"toText\":TB}]: A and B as the record holds them (numbers for\n"
        "      the status and the USB device number), TA and TB as shown; null for a field the\n"
        "      record does not have\n"
        "  {\"type\":\"cycle\",\"time\":T,\"signal\":\"SigEndEnumThread\",\"cycle\":K,\n"
        "      \"interfaces\":I,\"cameras\":C}  (not printed with --changes)\n"
        "  {\"type\":\"add\",\"time\":T,\"event\":\"AddRemoteDevice\",\"ip\":IP,\"result\":ID}\n"
        "      ID -1: not reached\n"
        "  D: nDeviceID, nTLayerType, transport (GigE|USB3|USB2|type N), nAccessStatus,\n"
        "      statusWord (free|taken|wrong-subnet|multicast|no-devnum|none|unknown),\n"
        "      bRemoteDevice, key (transport/serial/MAC, the same across runs), nGevSCDA,\n"
        "      nGevSCPHostPort, stHostNetInfo {bHostNetFound, strHostNetName,\n"
        "      strHostDescription, strHostMacAddress, nHostIp, nHostMask, nHostBroadcast},\n"
        "      hostNetWorkID (nNetWorkID of the interface that reaches it, or null), ip,\n"
        "      mask, mac, netExport (GigE, else null), serial, userName, model, manufacturer,\n"
        "      usb {vendorProduct, deviceNumber, bcdUsb, speed, manufacturerInfo, familyName}\n"
        "      (USB, else null)\n"
        "  N: nNetWorkID, strNetWorkName, strDescription, strMacAddress,\n"
        "      vecAddress [{nIp, nNetmask, nBroadcast}]\n"
        "  Addresses are dotted text.\n");
}
