/*
 * Turns the command line into an Options value or one error sentence. ParseOptions first takes
 * --force-ip and its two values out of the arguments, lets Qt's parser read the rest, and has
 * ApplyAll run the matching rule of kOptionRules for each option in the order given. When the
 * arguments do not fit, FirstFault reads them again from the left, so that the sentence is about
 * the leftmost problem. Combinations of options are checked last, once every single value has been
 * accepted.
 */
#include "Options.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QHash>

#include <DeviceEnumMng/DeviceEnumText.h>

bool ParseIpv4(const QString& text, unsigned int& nIp)
{
    return DeviceEnumText::Ipv4FromText(text, nIp);
}

namespace {

// Interval and count accepted: 0.2 s to a day between cycles, a million cycles.
constexpr int kMinWatchMs = 200;
// 86400 * 1000 is 86,400,000, which fits an int, as the millisecond values kept in Options must.
constexpr int kMaxWatchMs = 86400 * 1000;
// Must stay within nine digits, the longest text that ParseCount reads.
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
    // Nine digits cannot overflow toInt. Leading zeros are fine within that length: "007" is 7.
    if (text.isEmpty() || text.size() > 9)
        return false;
    for (const QChar c : text) {
        // Compared with '0' and '9' instead of isDigit(), which also accepts the digits of other
        // scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    const int n = text.toInt();
    if (n < nMin || n > nMax)
        return false;
    // Written only on success, so a refused value leaves the option as it was.
    nValue = n;
    return true;
}

// Seconds as digits with at most three decimals ("2", "0.5", "1.25"), in milliseconds
// within [nMinMs, nMaxMs]: no sign, exponent or spaces.
bool ParseSeconds(const QString& text, int nMinMs, int nMaxMs, int& nMs)
{
    // The split is at the first dot. A second one ends up in the fraction and fails the digit
    // check: "1.2.3" gives the fraction "2.3".
    const int nDot = text.indexOf(QLatin1Char('.'));
    const QString whole = nDot < 0 ? text : text.left(nDot);
    const QString fraction = nDot < 0 ? QString() : text.mid(nDot + 1);
    // Both sides of a dot need digits, so ".5" and "2." are refused. Six whole digits give at most
    // 999,999,999 ms with the fraction, well inside an int.
    if (whole.isEmpty() || whole.size() > 6 || (nDot >= 0 && (fraction.isEmpty() || fraction.size() > 3)))
        return false;
    for (const QChar c : whole + fraction) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    // The fraction is padded to three digits so that it reads as milliseconds: "1.25" gives "25",
    // then "2500", cut to "250", so 1000 + 250 = 1250. "0.05" gives "050", which is 50.
    const qint64 n = whole.toLongLong() * 1000 + (fraction.isEmpty() ? 0 : QString(fraction + "00").left(3).toInt());
    // The range is checked in milliseconds, after the fraction is added: with a minimum of 200,
    // "0.2" passes and "0.199" does not.
    if (n < nMinMs || n > nMaxMs)
        return false;
    nMs = static_cast<int>(n);
    return true;
}

// strError is written only for an unknown word. The --types rule depends on this: it ignores the
// bool and returns strError, where empty means accepted.
bool ParseTypes(const QString& text, unsigned int& nMask, QString& strError)
{
    QString unknown;
    if (DeviceEnumText::TransportMaskFromText(text, nMask, &unknown))
        return true;
    strError = QStringLiteral("--types: unknown transport '%1' (use %2)").arg(Shown(unknown), DeviceEnumText::TransportWords());
    return false;
}

// One of devenum's options: its long name, the name of its value (nullptr for a flag) and
// what it does to the options, which returns the error sentence for a value it does not
// accept and an empty string otherwise. -h is the only short form (of --help).
struct OptionRule
{
    const char* pLong;
    const char* pValue;
    // A plain function pointer, so the lambdas in the table cannot capture; what they change has
    // to be reached through o.
    QString (*apply)(const QString& value, Options& o);
};

// The empty sentence that tells ApplyAll to go on with the next option.
QString Accepted()
{
    return QString();
}

// Parser, ApplyAll and ArgumentError all work from this table, so a new option with no value or
// one value needs its row here and its lines in UsageText. --force-ip has no row because it takes
// two values and is removed beforehand.
const OptionRule kOptionRules[] = {
    {"help", nullptr, [](const QString&, Options& o) { o.bHelp = true; return Accepted(); }},
    {"version", nullptr, [](const QString&, Options& o) { o.bVersion = true; return Accepted(); }},
    {"json", nullptr, [](const QString&, Options& o) { o.bJson = true; return Accepted(); }},
    {"verbose", nullptr, [](const QString&, Options& o) { o.bVerbose = true; return Accepted(); }},
    {"changes", nullptr, [](const QString&, Options& o) { o.bChanges = true; return Accepted(); }},
    {"on-change", nullptr, [](const QString&, Options& o) { o.bOnChange = true; return Accepted(); }},
    {"fail-if-none", nullptr, [](const QString&, Options& o) { o.bFailIfNone = true; return Accepted(); }},
    {"wait", "ms", [](const QString& value, Options& o) {
         if (ParseCount(value, 1, kMaxWaitMs, o.nWaitMs))
             return Accepted();
         return QStringLiteral("--wait: '%1' is not a number of milliseconds from 1 to %2")
             .arg(Shown(value), QString::number(kMaxWaitMs));
     }},
    {"watch", "seconds", [](const QString& value, Options& o) {
         if (ParseSeconds(value, kMinWatchMs, kMaxWatchMs, o.nWatchMs))
             return Accepted();
         return QStringLiteral("--watch: '%1' is not a number of seconds from 0.2 to %2")
             .arg(Shown(value), QString::number(kMaxWatchMs / 1000));
     }},
    {"cycles", "count", [](const QString& value, Options& o) {
         if (ParseCount(value, 1, kMaxCycles, o.nCycles))
             return Accepted();
         return QStringLiteral("--cycles: '%1' is not a count from 1 to %2")
             .arg(Shown(value), QString::number(kMaxCycles));
     }},
    {"types", "list", [](const QString& value, Options& o) {
         QString strError;
         ParseTypes(value, o.nTypes, strError);
         return strError;
     }},
    {"gateway", "ip", [](const QString& value, Options& o) {
         // Parsed into a local first, so the request changes only for a valid address. bGateway
         // records that the option was given, whatever the address is, and AddressOptionsError
         // goes by it.
         unsigned int ip = 0;
         if (!ParseIpv4(value, ip))
             return QStringLiteral("--gateway: '%1' is not an IPv4 address").arg(Shown(value));
         o.stForceIp.nGateway = ip;
         o.bGateway = true;
         return Accepted();
     }},
    {"persistent", nullptr, [](const QString&, Options& o) { o.stForceIp.bPersistent = true; return Accepted(); }},
    {"dhcp", nullptr, [](const QString&, Options& o) { o.stForceIp.bDhcp = true; return Accepted(); }},
    {"even-if-in-use", nullptr, [](const QString&, Options& o) { o.stForceIp.bEvenIfInUse = true; return Accepted(); }},
    {"outside-subnet", nullptr, [](const QString&, Options& o) { o.stForceIp.bOutsideSubnet = true; return Accepted(); }},
    {"propose", "camera", [](const QString& value, Options& o) {
         // An empty value gets here from --propose= or from an empty quoted argument.
         if (value.isEmpty())
             return QStringLiteral("--propose needs a camera (ID, serial, MAC or key)");
         o.bPropose = true;
         o.strProposeCamera = value;
         return Accepted();
     }},
    {"add", "ip", [](const QString& value, Options& o) {
         unsigned int ip = 0;
         if (!ParseIpv4(value, ip))
             return QStringLiteral("--add: '%1' is not an IPv4 address").arg(Shown(value));
         // A camera has a unicast address: the unspecified, broadcast, multicast and
         // reserved ranges would turn the unicast probe into something else.
         if (!DeviceEnumText::IsUnicastIpv4(ip))
             return QStringLiteral("--add: '%1' is not a unicast IPv4 address").arg(Shown(value));
         // Both lists grow together, so the same index gives the address as a number and as the
         // user typed it.
         o.vecAdd.append(ip);
         o.listAddText.append(value);
         return Accepted();
     }},
    {"publish", "url", [](const QString& value, Options& o) { o.strPublishUrl = value; return Accepted(); }},
    {"publish-host", "name", [](const QString& value, Options& o) { o.strPublishHost = value; return Accepted(); }},
    {"publish-password-file", "file", [](const QString& value, Options& o) { o.strPublishPasswordFile = value; return Accepted(); }},
    {"publish-ca", "file", [](const QString& value, Options& o) { o.strPublishCaFile = value; return Accepted(); }},
    {"publish-cert", "file", [](const QString& value, Options& o) { o.strPublishCertFile = value; return Accepted(); }},
    {"publish-key", "file", [](const QString& value, Options& o) { o.strPublishKeyFile = value; return Accepted(); }},
};

// The rule of an option by its long name; nullptr if none.
const OptionRule* FindOption(const QString& longName)
{
    for (const OptionRule& rule : kOptionRules) {
        if (longName == QLatin1String(rule.pLong))
            return &rule;
    }
    return nullptr;
}

// Qt's parser with devenum's options. It takes both --opt value and --opt=value, and
// repeated options with their values in order.
struct Parser
{
    QCommandLineParser parser;
    bool bParsed = false;   // every argument an option or its value

    // Registers every rule and parses at once. A flag's pValue is nullptr, which makes an empty
    // value name, and Qt takes an option without a value name as one that has no value.
    explicit Parser(const QStringList& args)
    {
        for (const OptionRule& rule : kOptionRules) {
            QStringList names{QString::fromLatin1(rule.pLong)};
            if (names.first() == QLatin1String("help"))
                names.prepend(QStringLiteral("h"));
            parser.addOption(QCommandLineOption(names, QString(), QString::fromLatin1(rule.pValue)));
        }
        // parse() skips the first entry as the program's name, so one is put in front; without it
        // the first argument would be lost. Unlike process(), parse() reports a failure instead of
        // ending the program. Devenum has no positional arguments, so one that is left over counts
        // as a failure too.
        bParsed = parser.parse(QStringList{QStringLiteral("devenum")} + args)
            && parser.positionalArguments().isEmpty();
    }
};

// Applies the options that the parser found, in the order given; stops at the first
// value that is not accepted and returns its error sentence.
QString ApplyAll(const QCommandLineParser& parser, Options& o)
{
    // optionNames() repeats a name for each time it was given, while values() returns all its
    // values together. The count per name pairs them up: for --add A --add B the first pass takes
    // values[0], A, and the second values[1], B. A flag has no values and gets an empty string. A
    // repeated single-value option keeps its last value: --cycles 2 --cycles 5 ends as 5.
    QHash<QString, int> valuesUsed;
    for (const QString& name : parser.optionNames()) {
        // The parser reports the name as it was typed, and the table knows only the long one.
        const OptionRule* pRule = FindOption(name == QLatin1String("h") ? QStringLiteral("help") : name);
        if (pRule == nullptr)
            continue;       // not reached: the parser reports only the options it was given
        const QStringList values = parser.values(name);
        int& nUsed = valuesUsed[name];
        const QString value = nUsed < values.size() ? values[nUsed] : QString();
        ++nUsed;
        // Rules applied before a refused value keep their effect, so o can be partly filled when
        // an error is returned.
        const QString strError = pRule->apply(value, o);
        if (!strError.isEmpty())
            return strError;
    }
    return QString();
}

// What is wrong with an argument that stands where an option is expected; empty when it
// is one of devenum's options in one of its forms. bLast: no argument follows it.
QString ArgumentError(const QString& arg, bool bLast)
{
    if (arg == QLatin1String("-h"))
        return QString();
    // Single-dash forms other than -h, such as -j, end here together with plain words.
    if (!arg.startsWith(QLatin1String("--")))
        return QStringLiteral("unexpected argument '%1'").arg(Shown(arg));
    // Only the first '=' separates the name, so a value may contain more of them.
    const int eq = arg.indexOf(QLatin1Char('='));
    const QString name = eq > 0 ? arg.left(eq) : arg;
    // A lone -- leaves an empty name and --h leaves "h". Neither is in the table, so both are
    // reported as unknown options even though Qt's parser takes them.
    const OptionRule* pOption = FindOption(name.mid(2));
    const bool bTakesValue = pOption != nullptr && pOption->pValue != nullptr;
    if (!bTakesValue && eq > 0)
        return QStringLiteral("%1 takes no value").arg(Shown(name));
    if (pOption == nullptr)
        return QStringLiteral("unknown option '%1'").arg(Shown(name));
    // Only the end of the line counts as a missing value; otherwise the next argument is the
    // value, even when it begins with dashes. FirstFault skips it by the same rule.
    if (bTakesValue && eq < 0 && bLast)
        return QStringLiteral("%1 needs a value").arg(Shown(name));
    return QString();
}

// nArg is what tells a fault from none, and it also marks how many arguments before it are still
// to be applied.
struct Fault
{
    int nArg = -1;          // the index of the first argument at fault; -1: none
    QString strError;
};

// The first argument at fault, reading from the left, and what is wrong with it.
Fault FirstFault(const QStringList& args)
{
    // This checks the form of the arguments only; whether a value is in range is left to the rules
    // in ApplyAll.
    Fault fault;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        fault.strError = ArgumentError(arg, i + 1 == args.size());
        if (!fault.strError.isEmpty()) {
            fault.nArg = i;
            return fault;
        }
        // For --wait=5 the text looked up is "wait=5", which no rule has, so nothing is skipped;
        // for --wait 5 the rule is found and the 5 is passed over.
        const OptionRule* pOption = arg.startsWith(QLatin1String("--")) ? FindOption(arg.mid(2)) : nullptr;
        if (pOption != nullptr && pOption->pValue != nullptr)
            ++i;            // the next argument is its value, whatever it looks like
    }
    return fault;
}


// "192.0.2.130/24": an address and a prefix length 0 to 32.
bool ParseAddressWithPrefix(const QString& text, unsigned int& nIp, unsigned int& nMask)
{
    // The caller's nIp may already be written when the prefix turns out wrong, so the outputs
    // count only when this returns true.
    const int nSlash = text.indexOf(QLatin1Char('/'));
    int nPrefix = 0;
    if (nSlash < 0 || !ParseIpv4(text.left(nSlash), nIp) || !ParseCount(text.mid(nSlash + 1), 0, 32, nPrefix))
        return false;
    nMask = nPrefix == 0 ? 0u : 0xFFFFFFFFu << (32 - nPrefix);
    return true;
}

// --force-ip takes two values, CAMERA and ADDRESS/PREFIX: taken out of the arguments
// before Qt's parser (whose options take one) sees the rest.
QString TakeForceIp(QStringList& args, Options& o)
{
    // The scan goes on after a match, so that a second --force-ip is noticed.
    for (int i = 0; i < args.size(); ++i) {
        QString camera;
        // The number of separate arguments after the option: two in the spaced form, one when the
        // camera is joined on with '='.
        int nValues = 0;
        if (args[i] == QLatin1String("--force-ip")) {
            nValues = 2;
            if (i + 1 < args.size())
                camera = args[i + 1];
        } else if (args[i].startsWith(QLatin1String("--force-ip="))) {
            nValues = 1;
            // 11 is the length of "--force-ip=".
            camera = args[i].mid(11);
        } else {
            continue;
        }
        if (o.bForceIp)
            return QStringLiteral("--force-ip is given twice");
        // The address is the last argument needed, at i + nValues. For --force-ip 5 ADDRESS/PREFIX
        // alone, i is 0 and the address is at index 2 of 3; with the address left out, 2 >= 2
        // gives the error.
        if (i + nValues >= args.size() || camera.isEmpty())
            return QStringLiteral("--force-ip needs CAMERA and ADDRESS/PREFIX");
        const QString address = args[i + nValues];
        if (!ParseAddressWithPrefix(address, o.stForceIp.nIp, o.stForceIp.nNetmask))
            return QStringLiteral("--force-ip: '%1' is not ADDRESS/PREFIX (like 192.0.2.130/24)").arg(Shown(address));
        o.bForceIp = true;
        o.strForceCamera = camera;
        // Removes the option and its values. The next argument then stands at i, and the step back
        // makes the loop look at it instead of passing over it.
        args.erase(args.begin() + i, args.begin() + i + nValues + 1);
        --i;
    }
    return QString();
}

// The address options' combinations.
QString AddressOptionsError(const Options& o)
{
    // Runs after all options are applied, so the order in which they were given does not matter.
    const StructForceIpRequest& r = o.stForceIp;
    if (!o.bForceIp && (o.bGateway || r.bPersistent || r.bDhcp || r.bEvenIfInUse || r.bOutsideSubnet))
        return QStringLiteral("--gateway, --persistent, --dhcp, --even-if-in-use and --outside-subnet go with --force-ip");
    // The remaining rules concern only the two address commands; an ordinary listing is done here.
    if (!o.bForceIp && !o.bPropose)
        return QString();
    if (o.bForceIp && o.bPropose)
        return QStringLiteral("--force-ip and --propose exclude each other");
    // Accepted values are at least 200 for nWatchMs and 1 for nCycles, so a value above zero means
    // that the option was given.
    if (o.nWatchMs > 0 || !o.vecAdd.isEmpty() || o.nCycles > 0 || o.bChanges)
        return QStringLiteral("--force-ip and --propose run alone (no --watch, --add, --cycles or --changes)");
    if (r.bDhcp && (r.nIp != 0 || r.nNetmask != 0 || o.bGateway || r.bPersistent))
        return QStringLiteral("--dhcp takes the address 0.0.0.0/0 and no --gateway or --persistent");
    return QString();
}

} // namespace

ParseResult ParseOptions(const QStringList& argsGiven)
{
    ParseResult result;
    Options& o = result.options;
    QStringList args = argsGiven;
    // Comes first because it changes args, a copy of the caller's list. An error in --force-ip is
    // therefore reported ahead of errors in other options, wherever they stand.
    result.strError = TakeForceIp(args, o);
    if (!result.strError.isEmpty())
        return result;
    const Parser whole(args);
    // Qt's parser also takes a lone -- (the end of the options) and -h written as --h or
    // -hh, which devenum does not have: those, and what the parser does not take, are
    // looked at argument by argument.
    if (!whole.bParsed || args.contains(QLatin1String("--")) || whole.parser.isSet(QStringLiteral("help"))) {
        // An ordinary --help or -h also gets here, shows no fault and goes on to ApplyAll below.
        const Fault fault = FirstFault(args);
        // With --wait 0 --bogus the fault is at index 2, but the two arguments before it are
        // applied first and the refused 0 is what gets reported, being further left.
        if (fault.nArg >= 0) {
            // The values before the argument at fault come first.
            result.strError = ApplyAll(Parser(args.mid(0, fault.nArg)).parser, o);
            if (result.strError.isEmpty())
                result.strError = fault.strError;
            return result;
        }
        // The parser refused something in which FirstFault sees nothing wrong, so Qt's own message
        // is used.
        if (!whole.bParsed) {
            result.strError = whole.parser.errorText();
            return result;
        }
    }
    result.strError = ApplyAll(whole.parser, o);
    // Zero means that --watch was not given, since ParseSeconds accepts nothing below 200 ms. From
    // here on each check runs only while strError is empty, so the first error found is the one
    // returned.
    if (result.strError.isEmpty() && o.bOnChange && o.nWatchMs == 0)
        result.strError = QStringLiteral("--on-change needs --watch SECONDS (the interval it keeps as well)");
    if (result.strError.isEmpty())
        result.strError = AddressOptionsError(o);
    // Judged by non-empty text, so an option given with an empty value, such as --publish-host=,
    // does not ask for --publish.
    const bool bPublishDetail = !o.strPublishHost.isEmpty() || !o.strPublishPasswordFile.isEmpty()
        || !o.strPublishCaFile.isEmpty() || !o.strPublishCertFile.isEmpty() || !o.strPublishKeyFile.isEmpty();
    if (result.strError.isEmpty() && bPublishDetail && o.strPublishUrl.isEmpty())
        result.strError = QStringLiteral("the --publish-... options need --publish URL");
    return result;
}

// Gives code outside this file the use of Shown, which is local to it, so that messages made
// elsewhere show the user's text in the same way.
QString ShownArgument(const QString& text)
{
    return Shown(text);
}

// The limits, exit codes and JSON members are written out by hand here. A change to kMinWatchMs,
// kMaxWatchMs or kMaxWaitMs, to a row of kOptionRules, or to the codes and members that
// AddressCommand prints has to be repeated in this text.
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
        "  --force-ip CAMERA ADDRESS/PREFIX\n"
        "                   set a GigE camera's address (FORCEIP to its MAC through the host\n"
        "                   interface that reaches it) after one cycle, then list it again;\n"
        "                   CAMERA: its ID, serial, MAC or key. With it:\n"
        "    --gateway G      the camera's default gateway (inside the new subnet)\n"
        "    --persistent     also keep the address after a restart (persistent registers)\n"
        "    --dhcp           with 0.0.0.0/0: hand the camera back to DHCP\n"
        "    --even-if-in-use also when another application controls or streams from it\n"
        "    --outside-subnet also outside the host interface's subnet (it stays unreachable)\n"
        "  --propose CAMERA print a free address for the camera in its host interface's\n"
        "                   subnet (ADDRESS/PREFIX; nothing on the link answers it by ARP)\n"
        "  --types LIST     transport layers to enumerate: gige, usb or gige,usb (default)\n"
        "  --cycles N       run N cycles (default 1; endless with --watch)\n"
        "  --wait MS        GigE discovery wait, 1 to 10000 ms (sets MV_GIGE_DISCOVERY_WAIT_MS)\n"
        "  --fail-if-none   exit with 1 when no cycle of the run listed a camera\n"
        "  --verbose        write the library's log lines to standard error\n"
        "  --publish URL    also publish the picture to an MQTT broker:\n"
        "                   mqtt://[user@]host[:port]/prefix or mqtts://... (see below)\n"
        "  --publish-host NAME  this PC's topic level (default: the host name)\n"
        "  --publish-password-file FILE  the broker password (first line of FILE);\n"
        "                   else DEVENUM_MQTT_PASSWORD; never in the URL\n"
        "  --publish-ca FILE, --publish-cert FILE, --publish-key FILE  with mqtts://: the\n"
        "                   CA to trust (default: the system's) and a client certificate\n"
        "  --version        print the version and exit\n"
        "  --help           this text\n"
        "\n"
        "Exit status: 0 done; 1 no camera listed, with --fail-if-none; 2 bad arguments;\n"
        "3 an --add camera not reached, or refused as an address of this host (not with\n"
        "--watch); 5 the --publish broker not reached at start or the login refused (a\n"
        "broker lost later is reconnected); 130 or 143 stopped by SIGINT or SIGTERM (after\n"
        "the running cycle's lines). Standard error says why for 1, 3 and 5.\n"
        "--force-ip: 0 done, 2 bad input (nothing sent), 3 no answer at the new address,\n"
        "4 refused by the camera; one line says the outcome and why. --propose: 0 found,\n"
        "2 bad input, 3 no free address.\n"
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
        "      ID -1: not reached, or an address of this host\n"
        "  --force-ip and --propose print one object only:\n"
        "  {\"type\":\"forceIp\",\"time\":T,\"camera\":ID,\"outcome\":O,\"nOutcome\":N,\"reason\":R,\n"
        "      \"waitedMs\":W,\"ip\":IP,\"mask\":M,\"gateway\":G,\"persistent\":B,\"dhcp\":B,\n"
        "      \"listed\":D}  O: done|no answer|refused|not sent (N 0 to 3); ID null when\n"
        "      CAMERA is not listed; D the camera's record from the cycle after, or null\n"
        "  {\"type\":\"proposal\",\"time\":T,\"camera\":ID,\"found\":B,\"ip\":IP,\"mask\":M,\n"
        "      \"reason\":R}  (ip and mask null when none was found)\n"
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
        "  Addresses are dotted text.\n"
        "\n"
        "Published topics, under PREFIX/HOST/: state (retained: online, or offline on a\n"
        "clean stop and as the broker's last will), interfaces and cameras (retained, the\n"
        "whole list: {\"type\":\"cameras\",\"host\":H,\"time\":T,\"cameras\":[D...]}, the\n"
        "same for interfaces with N), events (one signal line per new, gone or changed\n"
        "record). QoS 1; a list is published when it changed.\n");
}
