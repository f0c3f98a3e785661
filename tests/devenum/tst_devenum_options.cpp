// devenum's arguments: what is accepted, and the one-line error and exit code 2 for what
// is not. The program is run with the fake camera SDK in front of the real one, so that an
// argument wrongly accepted cannot start discovery on the machine's network.
#include <QtCore/QProcess>
#include <QtTest/QtTest>

#include "FakeSdkProcess.h"
#include "Options.h"
#include "TestApplication.h"

// Checks argument parsing at two levels. Some tests call ParseOptions directly and compare its
// error text and option fields; versionIsOneLine and rejectedByProgram start the built program and
// compare its output and exit code. Qt Test runs a test once for each row that the slot of the
// same name ending in _data adds. The table of bad arguments serves both levels, so a change of
// wording in one row is checked in the parser's result and in what the user sees. An empty error
// string means the arguments were accepted, and the accepting tests check that before they look at
// the options.
class TestDevenumOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void accepted_data();
    void accepted();
    void acceptedLimitsAndFlags_data();
    void acceptedLimitsAndFlags();
    void versionIsOneLine();
    void rejected_data();
    void rejected();
    // Qt Test finds a data slot by name, so this forwarder is what lets rejectedByProgram run the
    // same rows as rejected. A row added there also costs one more program start here.
    void rejectedByProgram_data() { rejected_data(); }
    void rejectedByProgram();
    void addressOptions_data();
    void addressOptions();
    void formsAndFirstFault_data();
    void formsAndFirstFault();
};

// Qt Test runs this slot before the others and skips them all if it fails. The check therefore has
// to stay here: without it, the program tests below could start devenum against the real camera
// SDK.
void TestDevenumOptions::initTestCase()
{
    QString why;
    QVERIFY2(DevenumLoadsFakeSdk(why), qPrintable(why));
}

// Each row streams its values in the order of the columns added here, and Qt Test checks their
// types as they come, hence the 5u for the unsigned column. The types value is a set of bits: the
// rows give 1 for gige, 4 for usb, and 1 + 4 = 5 for both, which is also the default.
void TestDevenumOptions::accepted_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("json");
    QTest::addColumn<int>("watchMs");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<unsigned int>("types");
    QTest::addColumn<QStringList>("adds");

    QTest::newRow("defaults") << QStringList{} << false << 0 << 0 << 5u << QStringList{};
    // The option is given in seconds and kept in milliseconds, so 2 becomes 2000.
    QTest::newRow("json watch cycles") << QStringList{"--json", "--watch", "2", "--cycles", "3"}
                                       << true << 2000 << 3 << 5u << QStringList{};
    QTest::newRow("equals form") << QStringList{"--watch=5", "--cycles=1", "--types=usb"}
                                 << false << 5000 << 1 << 4u << QStringList{};
    QTest::newRow("types either order, any case") << QStringList{"--types", "USB,gige"}
                                                  << false << 0 << 0 << 5u << QStringList{};
    QTest::newRow("gige only") << QStringList{"--types", "gige"} << false << 0 << 0 << 1u << QStringList{};
    QTest::newRow("add repeated, order kept")
        << QStringList{"--add", "203.0.113.20", "--add=192.0.2.11", "--add", "127.0.0.1"}
        << false << 0 << 0 << 5u << QStringList{"203.0.113.20", "192.0.2.11", "127.0.0.1"};
    // A repeated option replaces its earlier value: 1 then 9 gives 9000, neither 1000 nor an
    // error. --add collects its values instead, and --force-ip may not be repeated at all.
    QTest::newRow("later value wins") << QStringList{"--watch", "1", "--watch", "9"}
                                      << false << 9000 << 0 << 5u << QStringList{};
    // Two decimals scale to 250 ms, not to 25, so the number of digits after the point has to be
    // taken into account.
    QTest::newRow("fractional watch") << QStringList{"--watch", "0.25"} << false << 250 << 0 << 5u << QStringList{};
    QTest::newRow("one decimal") << QStringList{"--watch=1.5"} << false << 1500 << 0 << 5u << QStringList{};
    // --on-change stands before the --watch it depends on, so the parser cannot refuse it at the
    // moment it is read; the dependency can be judged only once the rest is known.
    QTest::newRow("on-change with watch, either order") << QStringList{"--on-change", "--watch", "60"}
                                                        << false << 60000 << 0 << 5u << QStringList{};
}

// QTEST compares a value with the current row's column of that name. Only args is fetched into a
// variable, because it is also needed to call the parser and to work out the expectations that
// have no column.
void TestDevenumOptions::accepted()
{
    QFETCH(QStringList, args);
    const ParseResult r = ParseOptions(args);
    QVERIFY2(r.strError.isEmpty(), qPrintable(r.strError));
    QTEST(r.options.bJson, "json");
    QTEST(r.options.nWatchMs, "watchMs");
    QTEST(r.options.nCycles, "cycles");
    QTEST(r.options.nTypes, "types");
    QTEST(r.options.listAddText, "adds");
    // The loop below indexes both lists with one counter. QCOMPARE leaves the function when the
    // sizes differ, so neither list is read past its end.
    QCOMPARE(r.options.vecAdd.size(), r.options.listAddText.size());
    // Each address is kept in host order.
    for (int i = 0; i < r.options.vecAdd.size(); ++i) {
        unsigned int ip = 0;
        QVERIFY(ParseIpv4(r.options.listAddText[i], ip));
        QCOMPARE(r.options.vecAdd[i], ip);
    }
    // This has no column of its own: the expected value is whether the row's arguments contain the
    // flag, so a row that uses it needs no extra entry.
    QCOMPARE(r.options.bOnChange, args.contains("--on-change"));
    if (args.contains("127.0.0.1"))
        QCOMPARE(r.options.vecAdd.last(), 0x7F000001u);
}

// The columns here are the options the first table leaves out, together with the ends of the
// numeric ranges. A value of 0 for watch, cycles or wait stands for an option that was not given,
// since 0 itself is refused for all three.
void TestDevenumOptions::acceptedLimitsAndFlags_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("watchMs");
    QTest::addColumn<int>("cycles");
    QTest::addColumn<int>("wait");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<bool>("failIfNone");
    QTest::addColumn<bool>("version");

    // 86400 seconds are 86400000 ms, which still fits a 32-bit int (at most 2147483647). A larger
    // maximum would have to be checked against that limit as well.
    QTest::newRow("documented maxima") << QStringList{"--watch", "86400", "--cycles", "1000000"}
                                       << 86400000 << 1000000 << 0 << false << false << false;
    QTest::newRow("smallest values") << QStringList{"--watch=0.2", "--cycles=1", "--wait=1"}
                                     << 200 << 1 << 1 << false << false << false;
    // Three decimals are allowed even at the upper limit as long as they add nothing. 86400.001,
    // in the table of rejected arguments, is one millisecond too many.
    QTest::newRow("maximum with decimals") << QStringList{"--watch", "86400.000"}
                                           << 86400000 << 0 << 0 << false << false << false;
    QTest::newRow("largest wait") << QStringList{"--wait", "10000"} << 0 << 0 << 10000 << false << false << false;
    QTest::newRow("changes and fail-if-none") << QStringList{"--changes", "--fail-if-none", "--json"}
                                              << 0 << 0 << 0 << true << true << false;
    QTest::newRow("version") << QStringList{"--version"} << 0 << 0 << 0 << false << false << true;
}

void TestDevenumOptions::acceptedLimitsAndFlags()
{
    QFETCH(QStringList, args);
    const ParseResult r = ParseOptions(args);
    QVERIFY2(r.strError.isEmpty(), qPrintable(r.strError));
    QTEST(r.options.nWatchMs, "watchMs");
    QTEST(r.options.nCycles, "cycles");
    QTEST(r.options.nWaitMs, "wait");
    QTEST(r.options.bChanges, "changes");
    QTEST(r.options.bFailIfNone, "failIfNone");
    QTEST(r.options.bVersion, "version");
}

void TestDevenumOptions::versionIsOneLine()
{
    // The version is printed by the program and not by the parser, which only sets bVersion, so
    // this needs a real run.
    QProcess devenum;
    UseFakeCameraSdk(devenum);
    devenum.start(QStringLiteral(DEVENUM_BINARY), {"--version"});
    QVERIFY(devenum.waitForFinished(20000));
    // An exit code means something only after a normal exit, so the way the process ended is
    // checked before the code.
    QCOMPARE(devenum.exitStatus(), QProcess::NormalExit);
    QCOMPARE(devenum.exitCode(), 0);
    const QString out = QString::fromUtf8(devenum.readAllStandardOutput());
    // The pattern fixes the form of three numbers and not their values, so a new version number
    // needs no change here.
    QVERIFY2(QRegularExpression("^devenum \\d+\\.\\d+\\.\\d+\n$").match(out).hasMatch(), qPrintable(out));
    QCOMPARE(devenum.readAllStandardError(), QByteArray());
}

// The message column holds the bare text from ParseOptions. The program's prefix and its pointer
// to the help are added in rejectedByProgram, so they must not be written into a row.
void TestDevenumOptions::rejected_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    QTest::newRow("unknown option") << QStringList{"--frobnicate"} << "unknown option '--frobnicate'";
    QTest::newRow("positional") << QStringList{"192.0.2.1"} << "unexpected argument '192.0.2.1'";
    // A word with a single dash counts as a stray argument and not as an unknown option, which is
    // why the wording differs from the --frobnicate row.
    QTest::newRow("short unknown") << QStringList{"-x"} << "unexpected argument '-x'";
    QTest::newRow("missing value") << QStringList{"--json", "--add"} << "--add needs a value";
    QTest::newRow("value on a flag") << QStringList{"--json=1"} << "--json takes no value";
    QTest::newRow("address three parts") << QStringList{"--add", "192.0.2"} << "--add: '192.0.2' is not an IPv4 address";
    QTest::newRow("address octet 256") << QStringList{"--add", "192.0.2.256"} << "--add: '192.0.2.256' is not an IPv4 address";
    QTest::newRow("address name") << QStringList{"--add", "camera.local"} << "--add: 'camera.local' is not an IPv4 address";
    // Some address parsers read a leading zero as octal, which would make 011 the number 9 instead
    // of 11. Refusing the form leaves no doubt about which camera is meant.
    QTest::newRow("address leading zero") << QStringList{"--add", "192.0.2.011"} << "--add: '192.0.2.011' is not an IPv4 address";
    QTest::newRow("address IPv6") << QStringList{"--add", "::1"} << "--add: '::1' is not an IPv4 address";
    QTest::newRow("address sign") << QStringList{"--add", "192.0.2.+1"} << "--add: '192.0.2.+1' is not an IPv4 address";
    QTest::newRow("address trailing dot") << QStringList{"--add", "192.0.2.1."} << "--add: '192.0.2.1.' is not an IPv4 address";
    // Well formed, but not the address of a single host, so this row and the next two expect a
    // different message from the malformed ones above.
    QTest::newRow("address broadcast") << QStringList{"--add", "255.255.255.255"} << "--add: '255.255.255.255' is not a unicast IPv4 address";
    QTest::newRow("address multicast") << QStringList{"--add", "239.1.1.1"} << "--add: '239.1.1.1' is not a unicast IPv4 address";
    QTest::newRow("address unspecified") << QStringList{"--add", "0.0.0.0"} << "--add: '0.0.0.0' is not a unicast IPv4 address";
    QTest::newRow("unknown type") << QStringList{"--types", "gige,firewire"} << "--types: unknown transport 'firewire' (use gige, usb)";
    // The comma leaves an empty item after gige, and that item is reported like any unknown name
    // instead of being dropped.
    QTest::newRow("empty type") << QStringList{"--types", "gige,"} << "--types: unknown transport '' (use gige, usb)";
    // The value starts with a dash and is still taken as the value of --cycles, so the user reads
    // about the range and not about a missing value.
    QTest::newRow("negative cycles") << QStringList{"--cycles", "-1"} << "--cycles: '-1' is not a count from 1 to 1000000";
    QTest::newRow("zero cycles") << QStringList{"--cycles", "0"} << "--cycles: '0' is not a count from 1 to 1000000";
    // 99999999999 does not fit a 32-bit int. A failed conversion has to give the same range
    // message and must not wrap round to a number that might pass.
    QTest::newRow("huge cycles") << QStringList{"--cycles", "99999999999"} << "--cycles: '99999999999' is not a count from 1 to 1000000";
    QTest::newRow("negative watch") << QStringList{"--watch", "-2"} << "--watch: '-2' is not a number of seconds from 0.2 to 86400";
    // 0.19 is 190 ms, just under the 200 ms that the smallest accepted value gives.
    QTest::newRow("watch below 0.2") << QStringList{"--watch", "0.19"} << "--watch: '0.19' is not a number of seconds from 0.2 to 86400";
    QTest::newRow("zero watch") << QStringList{"--watch=0"} << "--watch: '0' is not a number of seconds from 0.2 to 86400";
    QTest::newRow("watch one above the maximum") << QStringList{"--watch", "86401"}
                                                 << "--watch: '86401' is not a number of seconds from 0.2 to 86400";
    // The whole part alone would pass, so the limit has to be applied after the decimals are
    // counted: 86400001 ms against 86400000.
    QTest::newRow("watch just above the maximum") << QStringList{"--watch", "86400.001"}
                                                  << "--watch: '86400.001' is not a number of seconds from 0.2 to 86400";
    // Values are kept in whole milliseconds, so a fourth decimal, here 1234.5 ms, is refused and
    // not rounded.
    QTest::newRow("watch four decimals") << QStringList{"--watch", "1.2345"}
                                         << "--watch: '1.2345' is not a number of seconds from 0.2 to 86400";
    QTest::newRow("watch without whole part") << QStringList{"--watch", ".5"}
                                              << "--watch: '.5' is not a number of seconds from 0.2 to 86400";
    QTest::newRow("watch trailing dot") << QStringList{"--watch", "5."} << "--watch: '5.' is not a number of seconds from 0.2 to 86400";
    // A general floating-point conversion would read 1e2 as 100 and accept it. Only digits with an
    // optional decimal part are allowed.
    QTest::newRow("watch exponent") << QStringList{"--watch", "1e2"} << "--watch: '1e2' is not a number of seconds from 0.2 to 86400";
    QTest::newRow("cycles one above the maximum") << QStringList{"--cycles", "1000001"}
                                                  << "--cycles: '1000001' is not a count from 1 to 1000000";
    QTest::newRow("zero wait") << QStringList{"--wait", "0"} << "--wait: '0' is not a number of milliseconds from 1 to 10000";
    QTest::newRow("wait one above the maximum") << QStringList{"--wait=10001"}
                                                << "--wait: '10001' is not a number of milliseconds from 1 to 10000";
    QTest::newRow("wait without a value") << QStringList{"--wait"} << "--wait needs a value";
    QTest::newRow("value on --changes") << QStringList{"--changes=yes"} << "--changes takes no value";
    QTest::newRow("on-change without watch") << QStringList{"--on-change", "--cycles", "2"}
                                             << "--on-change needs --watch SECONDS (the interval it keeps as well)";
    QTest::newRow("value on --version") << QStringList{"--version=2"} << "--version takes no value";
    // The user's text is shown as written, on one line, whatever it contains.
    QTest::newRow("watch value with a placeholder") << QStringList{"--watch", "%1"}
                                                    << "--watch: '%1' is not a number of seconds from 0.2 to 86400";
    // With chained QString::arg calls, a placeholder inside the user's text could be filled by a
    // later argument. These two rows fail if the message is put together that way.
    QTest::newRow("cycles value with a placeholder") << QStringList{"--cycles=%2x"}
                                                     << "--cycles: '%2x' is not a count from 1 to 1000000";
    // The line break comes out as a question mark, which keeps the error on one line; otherwise
    // the text after it would look like a separate line of output.
    QTest::newRow("address with a line break") << QStringList{"--add", "192.0.2.1\nfake: ok"}
                                               << "--add: '192.0.2.1?fake: ok' is not an IPv4 address";
    QTest::newRow("unknown option with an escape") << QStringList{"--x\x1b[2J"} << "unknown option '--x?[2J'";
    QTest::newRow("error after good options") << QStringList{"--json", "--add", "192.0.2.1", "--add", "x"}
                                              << "--add: 'x' is not an IPv4 address";
    // Setting an address: its two values, its options only with it, alone.
    QTest::newRow("force-ip without values") << QStringList{"--force-ip"} << "--force-ip needs CAMERA and ADDRESS/PREFIX";
    QTest::newRow("force-ip without address") << QStringList{"--force-ip", "3"} << "--force-ip needs CAMERA and ADDRESS/PREFIX";
    // The address alone is not enough: the prefix has no default, and the message shows the form
    // that is wanted.
    QTest::newRow("force-ip without prefix") << QStringList{"--force-ip", "3", "192.0.2.130"}
                                             << "--force-ip: '192.0.2.130' is not ADDRESS/PREFIX (like 192.0.2.130/24)";
    QTest::newRow("force-ip prefix 33") << QStringList{"--force-ip", "3", "192.0.2.130/33"}
                                        << "--force-ip: '192.0.2.130/33' is not ADDRESS/PREFIX (like 192.0.2.130/24)";
    // With the equals form only the camera is attached to the option, and the address is still the
    // next argument. Both uses are complete here, so the repetition is the only fault.
    QTest::newRow("force-ip twice") << QStringList{"--force-ip", "3", "192.0.2.130/24", "--force-ip=4", "192.0.2.131/24"}
                                    << "--force-ip is given twice";
    QTest::newRow("dhcp with an address") << QStringList{"--force-ip", "3", "192.0.2.130/24", "--dhcp"}
                                          << "--dhcp takes the address 0.0.0.0/0 and no --gateway or --persistent";
    // The address is the right one for --dhcp this time, so the error comes from --persistent
    // alone.
    QTest::newRow("dhcp and persistent") << QStringList{"--force-ip", "3", "0.0.0.0/0", "--dhcp", "--persistent"}
                                         << "--dhcp takes the address 0.0.0.0/0 and no --gateway or --persistent";
    QTest::newRow("persistent alone") << QStringList{"--persistent"}
                                      << "--gateway, --persistent, --dhcp, --even-if-in-use and --outside-subnet go with --force-ip";
    QTest::newRow("gateway not an address") << QStringList{"--force-ip", "3", "192.0.2.130/24", "--gateway", "gw"}
                                            << "--gateway: 'gw' is not an IPv4 address";
    QTest::newRow("force-ip and propose") << QStringList{"--force-ip", "3", "192.0.2.130/24", "--propose", "3"}
                                          << "--force-ip and --propose exclude each other";
    QTest::newRow("propose with watch") << QStringList{"--propose", "3", "--watch", "2"}
                                        << "--force-ip and --propose run alone (no --watch, --add, --cycles or --changes)";
    // --propose takes one value and gets the general message, while --force-ip takes two and has a
    // message that names both.
    QTest::newRow("propose without camera") << QStringList{"--propose"} << "--propose needs a value";
}

// --force-ip's values and options as the request the manager gets.
void TestDevenumOptions::addressOptions_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("camera");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("gateway");
    // The words stand in the order in which addressOptions collects them: persistent, inuse,
    // outside, dhcp. A row that lists them differently fails even if the right options are set.
    QTest::addColumn<QString>("flags");
    QTest::newRow("address and prefix") << QStringList{"--force-ip", "SIM0003", "192.0.2.130/24"} << "SIM0003"
                                        << "192.0.2.130/24" << "0.0.0.0" << "";
    // The camera is a MAC address here, so its colons have to survive the equals form. The options
    // around --force-ip show that it need not come first or last.
    QTest::newRow("every option, equals form")
        << QStringList{"--json", "--force-ip=02:5E:00:01:00:03", "192.0.2.130/25", "--gateway=192.0.2.1", "--persistent",
                       "--even-if-in-use", "--outside-subnet"}
        << "02:5E:00:01:00:03" << "192.0.2.130/25" << "192.0.2.1" << "persistent inuse outside";
    // --dhcp comes before the option it belongs to, so whether it is allowed can be judged only
    // after all arguments are read.
    QTest::newRow("back to DHCP") << QStringList{"--dhcp", "--force-ip", "3", "0.0.0.0/0"} << "3"
                                  << "0.0.0.0/0" << "0.0.0.0" << "dhcp";
}

void TestDevenumOptions::addressOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QString, camera);
    QFETCH(QString, address);
    QFETCH(QString, gateway);
    QFETCH(QString, flags);
    const ParseResult result = ParseOptions(args);
    QCOMPARE(result.strError, QString());
    const Options& o = result.options;
    QVERIFY(o.bForceIp && !o.bPropose);
    QCOMPARE(o.strForceCamera, camera);
    QCOMPARE(DeviceEnumText::Ipv4WithMaskText(o.stForceIp.nIp, o.stForceIp.nNetmask), address);
    QCOMPARE(DeviceEnumText::Ipv4Text(o.stForceIp.nGateway), gateway);
    // All four flags are collected, not just the expected ones, so an option that sets a flag it
    // should not adds a word and fails the comparison.
    QStringList listFlags;
    if (o.stForceIp.bPersistent)
        listFlags << "persistent";
    if (o.stForceIp.bEvenIfInUse)
        listFlags << "inuse";
    if (o.stForceIp.bOutsideSubnet)
        listFlags << "outside";
    if (o.stForceIp.bDhcp)
        listFlags << "dhcp";
    QCOMPARE(listFlags.join(' '), flags);
}

// Only the error text is compared; what the options hold after a failed parse is not checked.
void TestDevenumOptions::rejected()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    QCOMPARE(ParseOptions(args).strError, message);
}

void TestDevenumOptions::rejectedByProgram()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);

    QProcess devenum;
    UseFakeCameraSdk(devenum);
    devenum.start(QStringLiteral(DEVENUM_BINARY), args);
    QVERIFY(devenum.waitForStarted());
    // Arguments that were wrongly accepted would start a real run, possibly one without an end.
    // The process is killed and waited for before QFAIL leaves the function, so it does not
    // outlive the test.
    if (!devenum.waitForFinished(20000)) {
        devenum.kill();
        devenum.waitForFinished();
        QFAIL("devenum accepted the arguments and ran");
    }
    QCOMPARE(devenum.exitStatus(), QProcess::NormalExit);
    QCOMPARE(devenum.exitCode(), 2);
    // Nothing may appear on standard output, so a script that reads it never takes an error for
    // data.
    QCOMPARE(devenum.readAllStandardOutput(), QByteArray());
    const QString err = QString::fromLocal8Bit(devenum.readAllStandardError());
    // A single arg() call does not look again at the text it inserts, so the rows whose message
    // contains %1 or %2 come through unchanged.
    QCOMPARE(err, QStringLiteral("devenum: %1 (see devenum --help)\n").arg(message));
}

// Where a general command-line parser has conventions of its own (a lone -- ending the
// options, a short option written long or doubled, words after a single dash), and which
// error is reported when there are several: the first from the left.
void TestDevenumOptions::formsAndFirstFault_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");   // empty: accepted, as a request for the help

    QTest::newRow("-h") << QStringList{"--json", "-h"} << "";
    QTest::newRow("--help after a value") << QStringList{"--watch", "2", "--help"} << "";
    QTest::newRow("lone -- at the end") << QStringList{"--json", "--"} << "unknown option '--'";
    QTest::newRow("-- before an argument") << QStringList{"--", "192.0.2.1"} << "unknown option '--'";
    QTest::newRow("-- before an option") << QStringList{"--", "--json"} << "unknown option '--'";
    // An option that needs a value takes the next argument whatever it looks like. The fault is
    // then found in the value, and neither -- nor, in the next row, -h gets its usual meaning.
    QTest::newRow("-- as a value") << QStringList{"--add", "--"} << "--add: '--' is not an IPv4 address";
    QTest::newRow("-h as a value") << QStringList{"--add", "-h"} << "--add: '-h' is not an IPv4 address";
    QTest::newRow("an option as a value") << QStringList{"--types", "--json"} << "--types: unknown transport '--json' (use gige, usb)";
    QTest::newRow("-h written long") << QStringList{"--h"} << "unknown option '--h'";
    QTest::newRow("-h doubled") << QStringList{"-hh"} << "unexpected argument '-hh'";
    QTest::newRow("-h with another letter") << QStringList{"-hx"} << "unexpected argument '-hx'";
    QTest::newRow("a word after one dash") << QStringList{"-json"} << "unexpected argument '-json'";
    QTest::newRow("a lone dash") << QStringList{"-"} << "unexpected argument '-'";
    // Anything before an equals sign that is not an option with a value gets this message, even
    // when the name is unknown. In the next row the name is just the two dashes.
    QTest::newRow("unknown option with a value") << QStringList{"--frob=1"} << "--frob takes no value";
    QTest::newRow("empty option name") << QStringList{"--=x"} << "-- takes no value";
    // This row and the next hold the same two faults in opposite order. A parser that collected
    // unknown options first and checked values later would pass only one of them.
    QTest::newRow("value fault before an unknown option") << QStringList{"--cycles", "0", "--frobnicate"}
                                                          << "--cycles: '0' is not a count from 1 to 1000000";
    QTest::newRow("unknown option before a value fault") << QStringList{"--frobnicate", "--cycles", "0"}
                                                         << "unknown option '--frobnicate'";
    QTest::newRow("argument before an unknown option") << QStringList{"192.0.2.1", "--frobnicate"}
                                                       << "unexpected argument '192.0.2.1'";
    // The missing value is noticed at the end of the arguments, after the bad address was already
    // met, so the address is what gets reported.
    QTest::newRow("value fault before a missing value") << QStringList{"--add", "x", "--wait"}
                                                        << "--add: 'x' is not an IPv4 address";
    QTest::newRow("first of two value faults") << QStringList{"--watch", "0", "--cycles", "0"}
                                               << "--watch: '0' is not a number of seconds from 0.2 to 86400";
    QTest::newRow("value fault before a value on a flag") << QStringList{"--wait=0", "--json=1"}
                                                          << "--wait: '0' is not a number of milliseconds from 1 to 10000";
}

void TestDevenumOptions::formsAndFirstFault()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    const ParseResult r = ParseOptions(args);
    QCOMPARE(r.strError, message);
    // An empty message alone would also fit arguments that were accepted and ignored, so the help
    // flag has to be set as well.
    if (message.isEmpty())
        QVERIFY(r.options.bHelp);
}

// The class with Q_OBJECT is declared in a .cpp, so the code moc generates for it is included
// below, where the class definition is already known.
DEM_TEST_MAIN(TestDevenumOptions)
#include "tst_devenum_options.moc"
