// The rule that turns host events into cycles, on a simulated clock: each row is a script
// of events, application refreshes and a switch-off, run against cycles of a fixed length;
// the row gives the times at which cycles start. Then the rules that tell host messages
// apart (device events, link states).
#include <QtTest/QtTest>

#include "TestApplication.h"
#include "watch/HostEventRules.h"
#include "watch/RefreshSchedule.h"

namespace {

// Script: space-separated steps "<kind><ms>": e event, b event that can bring cameras (link
// up, address added), r the application's Refresh, o refresh on change turned off.
struct Step
{
    // One of e, b, r or o. Simulate passes over a step of another kind without an error, so a
    // mistyped letter changes the row's result silently.
    char kind;
    // Milliseconds on the simulated clock. Steps must be in rising order, because Simulate takes
    // them as listed and does not sort.
    qint64 t;
};

// Splits on spaces and reads the first character as the kind, the rest as the time: "b2000"
// becomes {'b', 2000}. Skipping empty parts makes an empty script give no steps, and keeps word[0]
// from indexing an empty word.
QVector<Step> ParseScript(const QString& script)
{
    QVector<Step> steps;
    for (const QString& word : script.split(' ', Qt::SkipEmptyParts))
        steps.append({word[0].toLatin1(), word.mid(1).toLongLong()});
    return steps;
}

// Runs the rule as the manager does: a timer at NextDue, Poll when it fires, cycles of
// nCycleMs. Returns the start times of every cycle (the rule's and the application's).
QVector<qint64> Simulate(const QVector<Step>& steps, qint64 nCycleMs)
{
    RefreshSchedule schedule;
    QVector<qint64> starts;
    bool bOn = true;
    qint64 nCycleEnd = -1;
    int nNext = 0;
    auto start = [&](qint64 now) {
        starts.append(now);
        nCycleEnd = now + nCycleMs;
        schedule.OnCycleStarted(now);
    };
    for (int guard = 0; guard < 100000; ++guard) {
        const qint64 nStep = nNext < steps.size() ? steps[nNext].t : -1;
        const qint64 nDue = bOn ? schedule.NextDue() : -1;
        qint64 now = -1;
        for (qint64 t : {nStep, nDue, nCycleEnd})
            if (t >= 0 && (now < 0 || t < now))
                now = t;
        if (now < 0)
            break;
        if (now == nCycleEnd) {
            nCycleEnd = -1;
            schedule.OnCycleEnded(now);
        } else if (now == nStep) {
            const Step& s = steps[nNext++];
            if (s.kind == 'r' && nCycleEnd < 0)
                start(now);
            else if (s.kind == 'o') {
                bOn = false;
                schedule.Clear();
            } else if ((s.kind == 'e' || s.kind == 'b') && bOn)
                schedule.OnEvent(now, s.kind == 'b');
            continue;
        }
        // The caller trusts Poll, as the manager does: a Poll that says due while a cycle
        // runs shows as a start inside that cycle.
        if (bOn && schedule.Poll(now))
            start(now);
    }
    return starts;
}

// One event per millisecond from 0 to 999, with no pause in which the events could settle.
QString StormScript()
{
    QStringList words;
    for (int t = 0; t < 1000; ++t)
        words << QStringLiteral("e%1").arg(t);
    return words.join(' ');
}

} // namespace

class TestRefreshSchedule : public QObject
{
    Q_OBJECT

private slots:
    void cycles_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("cycleMs");
        QTest::addColumn<QVector<qint64>>("starts");

        QTest::newRow("no event, no cycle") << "" << 30 << QVector<qint64>{};
        QTest::newRow("single event") << "e0" << 30 << QVector<qint64>{100};
        QTest::newRow("burst within the window") << "e0 e40 e99" << 30 << QVector<qint64>{100};
        QTest::newRow("events apart") << "e0 e150" << 30 << QVector<qint64>{100, 250};
        QTest::newRow("events during a cycle: one more") << "e0 e110 e120 e140" << 50 << QVector<qint64>{100, 210};
        QTest::newRow("event during a long cycle: right after it") << "e0 e150" << 300 << QVector<qint64>{100, 400};
        QTest::newRow("storm of 1000 in a second") << StormScript() << 20
                                                   << QVector<qint64>{100, 201, 302, 403, 504, 605, 706, 807, 908, 1009};
        QTest::newRow("turned off mid-burst") << "e0 e30 o50 e60" << 30 << QVector<qint64>{};
        QTest::newRow("turned off during a cycle") << "e0 e120 o150" << 100 << QVector<qint64>{100};
        QTest::newRow("refresh covers earlier events") << "e0 r50" << 30 << QVector<qint64>{50};
        QTest::newRow("event during the application's cycle") << "r0 e10" << 50 << QVector<qint64>{0, 110};
        QTest::newRow("refresh beside events") << "e0 r300 e500" << 30 << QVector<qint64>{100, 300, 600};
        QTest::newRow("link up: follow-ups at 1, 3, 6 s") << "b0" << 20 << QVector<qint64>{100, 1100, 3100, 6100};
        QTest::newRow("newer link up moves the follow-ups") << "b0 b2000" << 20
                                                           << QVector<qint64>{100, 1100, 2100, 3100, 5100, 8100};
        QTest::newRow("other events keep the follow-ups") << "b0 e500" << 20 << QVector<qint64>{100, 600, 1100, 3100, 6100};
        QTest::newRow("follow-up joins a due cycle") << "b0 e950" << 200 << QVector<qint64>{100, 1050, 3100, 6100};
        QTest::newRow("follow-up during a cycle: one after it") << "b0 e850" << 300
                                                                << QVector<qint64>{100, 950, 1250, 3100, 6100};
        // The follow-up's timer fires during the cycle, past the time that the event during
        // the cycle asked for: still nothing starts before the cycle ends.
        QTest::newRow("polled past the due time during a cycle") << "b0 e700 e810" << 300
                                                                << QVector<qint64>{100, 800, 1100, 3100, 6100};
        QTest::newRow("turned off cancels follow-ups") << "b0 o500" << 20 << QVector<qint64>{100};
    }

    void cycles()
    {
        QFETCH(QString, script);
        QFETCH(int, cycleMs);
        QFETCH(QVector<qint64>, starts);
        QCOMPARE(Simulate(ParseScript(script), cycleMs), starts);
    }

    // Without events nothing is ever due, so the manager arms no timer.
    void idleArmsNothing()
    {
        RefreshSchedule schedule;
        QCOMPARE(schedule.NextDue(), qint64(-1));
        // A cycle with no event before it, as from a plain Refresh, must leave nothing due either.
        schedule.OnCycleStarted(0);
        schedule.OnCycleEnded(40);
        QCOMPARE(schedule.NextDue(), qint64(-1));
        QVERIFY(!schedule.Poll(1000000));
    }

    // A sequence of device events against one state: which of them are cameras arriving or
    // leaving. Devices are told by their descriptors (a camera's has the control
    // interface), given here by devpath.
    void usbCameraEvents_data()
    {
        QTest::addColumn<QStringList>("events");   // "action devtype devpath [interface]"
        QTest::addColumn<QVector<unsigned>>("kinds");

        const unsigned C = HostEvent::kChange, N = HostEvent::kNone;
        QTest::newRow("camera in and out") << QStringList{"add usb_device /cam", "remove usb_device /cam"}
                                           << QVector<unsigned>{C, C};
        QTest::newRow("other device in and out") << QStringList{"add usb_device /mouse", "remove usb_device /mouse"}
                                                 << QVector<unsigned>{N, N};
        QTest::newRow("camera present at start leaves") << QStringList{"remove usb_device /present"}
                                                        << QVector<unsigned>{C};
        QTest::newRow("control interface events count")
            << QStringList{"add usb_interface /cam/1.0 239/5/0", "remove usb_interface /cam/1.0 239/5/0",
                           "add usb_interface /cam/1.2 239/5/2", "add usb_interface /hid 3/1/2"}
            << QVector<unsigned>{C, C, N, N};
        // Our own access probe claims and releases the control interface: bind, unbind.
        QTest::newRow("bind and unbind are not arrivals")
            << QStringList{"add usb_device /cam", "bind usb_interface /cam/1.0 239/5/0", "unbind usb_interface /cam/1.0 239/5/0",
                           "change usb_device /cam", "bind usb_device /cam"}
            << QVector<unsigned>{C, N, N, N, N};
        // The device's and its control interface's events, and "add" announced again (a
        // udev trigger): one arrival, one event; after a removal the next arrival is an
        // event again.
        QTest::newRow("camera arriving is one event")
            << QStringList{"add usb_device /cam", "add usb_interface /cam/1-2:1.0 239/5/0", "add usb_device /cam",
                           "add usb_interface /cam/1-2:1.0 239/5/0", "remove usb_device /cam", "add usb_device /cam"}
            << QVector<unsigned>{C, N, N, N, C, C};
        QTest::newRow("camera removed twice counts once") << QStringList{"add usb_device /cam", "remove usb_device /cam",
                                                                         "remove usb_device /cam"}
                                                          << QVector<unsigned>{C, C, N};
    }

    void usbCameraEvents()
    {
        QFETCH(QStringList, events);
        QFETCH(QVector<unsigned>, kinds);
        // Device, configuration, one interface of the given class/subclass/protocol.
        auto descriptors = [](int cls, int sub, int proto) {
            // Each descriptor starts with its length and type: 18/1, 9/2, 9/4. The device's own
            // class is the same for every device built here, so only the interface triple tells a
            // camera. The casts are needed because braces do not allow narrowing to char.
            const char bytes[] = {18, 1, 0, 3, char(0xEF), 2, 1, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
                                  9, 2, 32, 0, 1, 1, 0, char(0x80), 50,
                                  9, 4, 0, 0, 2, char(cls), char(sub), char(proto), 0};
            return QByteArray(bytes, sizeof bytes);
        };
        auto read = [&](const QByteArray& devpath) {
            return devpath == "/cam" ? descriptors(0xEF, 5, 0) : descriptors(3, 1, 2);
        };
        // One state for the whole row: the result of an event depends on the devices seen before
        // it, so the order in the list matters.
        HostEvent::UsbCameraEvents usb;
        usb.AddPresent("/present", descriptors(0xEF, 5, 0));
        usb.AddPresent("/keyboard", descriptors(3, 1, 1));
        QVector<unsigned> got;
        for (const QString& text : events) {
            const QStringList parts = text.split(' ');
            HostEvent::Uevent ev;
            ev.bValid = true;
            ev.subsystem = "usb";
            ev.action = parts[0].toLatin1();
            ev.devtype = parts[1].toLatin1();
            ev.devpath = parts[2].toLatin1();
            if (parts.size() > 3)
                ev.usbInterface = parts[3].toLatin1();
            got.append(usb.OnUevent(ev, read));
        }
        QCOMPARE(got, kinds);
    }

    void descriptorsWalk_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("camera");
        QTest::newRow("control interface after others")
            << QByteArray::fromHex("0904000001ef050200" "0904010001ef050000") << true;
        QTest::newRow("streaming interface only") << QByteArray::fromHex("0904000001ef050200") << false;
        QTest::newRow("truncated interface") << QByteArray::fromHex("0904000001ef05") << false;
        // A complete control interface follows the two leading bytes, yet the answer is false. A
        // walk that steps by a length of zero would never advance, so it has to stop there.
        QTest::newRow("zero length stops the walk") << QByteArray::fromHex("00040904000001ef050000") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void descriptorsWalk()
    {
        QFETCH(QByteArray, bytes);
        QTEST(HostEvent::HasU3vControlInterface(bytes), "camera");
    }

    // Link messages for links 1 and 2 (seeded up at start): "n<index>:<flags>" a new-link
    // message with flags (u up, r running, l lower up; "-" none), "d<index>" a deletion.
    void linkStates_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QVector<unsigned>>("kinds");
        const unsigned C = HostEvent::kChange, B = HostEvent::kChange | HostEvent::kBringsCameras, N = HostEvent::kNone;
        QTest::newRow("repeat of a known state") << QStringList{"n1:url", "n1:url"} << QVector<unsigned>{N, N};
        // A link not seen before counts as one that can bring cameras even with no flags set; the
        // same message again is a known state.
        QTest::newRow("new link") << QStringList{"n3:-", "n3:-"} << QVector<unsigned>{B, N};
        QTest::newRow("carrier lost and back") << QStringList{"n1:u", "n1:url"} << QVector<unsigned>{C, B};
        // Being up alone is a change but brings no cameras; that comes only with running and lower
        // up as well.
        QTest::newRow("set down and up") << QStringList{"n2:-", "n2:u", "n2:url"} << QVector<unsigned>{C, C, B};
        QTest::newRow("removed, also unknown") << QStringList{"d1", "d9"} << QVector<unsigned>{C, C};
        // The flags equal the seeded ones, so the second message would be a repeat if the deletion
        // had not dropped the stored state.
        QTest::newRow("removed, back with the same index") << QStringList{"d2", "n2:url"} << QVector<unsigned>{C, B};
    }

    void linkStates()
    {
        QFETCH(QStringList, messages);
        QFETCH(QVector<unsigned>, kinds);
        auto flags = [](const QString& f) {
            unsigned n = 0;
            if (f.contains('u'))
                n |= 0x1;
            if (f.contains('r'))
                n |= 0x40;
            if (f.contains('l'))
                n |= 0x10000;
            return n | 0x1000;   // multicast: not a state flag, never an event by itself
        };
        HostEvent::LinkStates links;
        links.Seed(1, flags("url"));
        links.Seed(2, flags("url"));
        QVector<unsigned> got;
        for (const QString& m : messages) {
            // Takes the digits between the letter and the colon, or to the end when there is no
            // colon: "n1:url" and "d1" both give 1.
            const int index = m.mid(1, m.indexOf(':') < 0 ? -1 : m.indexOf(':') - 1).toInt();
            got.append(m[0] == 'd' ? links.OnDelLink(index) : links.OnNewLink(index, flags(m.section(':', 1))));
        }
        QCOMPARE(got, kinds);
    }
};

DEM_TEST_MAIN(TestRefreshSchedule)
#include "tst_refresh_schedule.moc"
