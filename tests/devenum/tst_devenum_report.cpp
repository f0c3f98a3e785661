// Which line devenum prints for a record's signal, in each output mode, from what the
// signal says and what earlier signals said of the record.
#include <QtTest/QtTest>

#include "RecordReport.h"
#include "TestApplication.h"

// Checks the two decisions behind devenum's output without starting the program: ReportModeFor
// turns the options into an output mode, and DecideReport turns that mode, the kind of record and
// what is known of it into the kind of line to print. Both tests are tables, with one row for a
// combination of inputs and its expected result. The second table also fixes the signal name for
// each kind and event it uses. The modes of the first table are the inputs of the second, so a new
// mode needs rows in both.
Q_DECLARE_METATYPE(RecordKind)
Q_DECLARE_METATYPE(RecordEvent)
Q_DECLARE_METATYPE(ReportMode)
Q_DECLARE_METATYPE(ReportLine)

class TestDevenumReport : public QObject
{
    Q_OBJECT

private slots:
    void modeFromOptions_data();
    void modeFromOptions();
    void lineForSignal_data();
    void lineForSignal();
};

// The rows show an order of precedence. json is looked at first and changes then picks between the
// two JSON modes; without json, changes wins over the watch flag, which matters only when both
// others are false.
void TestDevenumReport::modeFromOptions_data()
{
    QTest::addColumn<bool>("json");
    QTest::addColumn<bool>("changes");
    QTest::addColumn<bool>("watchAfterFirstCycle");
    // addColumn stores its values through Qt's meta-type system, so an enum can be a column only
    // after the Q_DECLARE_METATYPE above. A new enum column needs one too.
    QTest::addColumn<ReportMode>("mode");

    QTest::newRow("one cycle: tables") << false << false << false << ReportMode::Tables;
    // The same options give Tables in the first cycle and TextWatch in the later ones, so the mode
    // cannot be worked out once for a whole run.
    QTest::newRow("watch, later cycles") << false << false << true << ReportMode::TextWatch;
    QTest::newRow("changes from the first cycle") << false << true << false << ReportMode::TextChanges;
    QTest::newRow("changes with watch") << false << true << true << ReportMode::TextChanges;
    QTest::newRow("json, first cycle too") << true << false << false << ReportMode::JsonAll;
    QTest::newRow("json with watch") << true << false << true << ReportMode::JsonAll;
    QTest::newRow("json changes") << true << true << true << ReportMode::JsonChanges;
}

void TestDevenumReport::modeFromOptions()
{
    QFETCH(bool, json);
    QFETCH(bool, changes);
    QFETCH(bool, watchAfterFirstCycle);
    QTEST(ReportModeFor(json, changes, watchAfterFirstCycle), "mode");
}

// known, fieldsChanged and statusChanged are the three flags of RecordSeen: whether the record is
// known at the moment of the signal, whether any field differs, and whether the status does. Only
// an update has rows in which something changed.
void TestDevenumReport::lineForSignal_data()
{
    QTest::addColumn<RecordKind>("kind");
    QTest::addColumn<ReportMode>("mode");
    QTest::addColumn<RecordEvent>("event");
    QTest::addColumn<bool>("known");
    QTest::addColumn<bool>("fieldsChanged");
    QTest::addColumn<bool>("statusChanged");
    QTest::addColumn<ReportLine>("line");
    QTest::addColumn<QString>("signal");

    // Short names keep the rows readable as sentences: kind, mode, event, three flags, then the
    // expected line and signal.
    const RecordKind cam = RecordKind::Camera;
    const RecordKind net = RecordKind::Interface;
    const RecordEvent add = RecordEvent::New;
    const RecordEvent upd = RecordEvent::Update;
    const RecordEvent del = RecordEvent::Delete;

    // --json: every signal as it comes, whatever was seen before.
    QTest::newRow("json: unchanged update") << cam << ReportMode::JsonAll << upd << true << false << false
                                            << ReportLine::JsonRecord << "SigUpdateDeviceInfo";
    // A delete for a record that was never seen is still printed here. With the same flags, the
    // JsonChanges row for an interface further down expects no line.
    QTest::newRow("json: gone, never seen") << net << ReportMode::JsonAll << del << false << false << false
                                            << ReportLine::JsonRecord << "SigDeleteNetWork";
    QTest::newRow("json: new interface") << net << ReportMode::JsonAll << add << false << false << false
                                         << ReportLine::JsonRecord << "SigNewNetWork";

    // --json --changes: new and gone whole, an update with its changed fields only.
    QTest::newRow("json changes: new camera") << cam << ReportMode::JsonChanges << add << false << false << false
                                              << ReportLine::JsonRecord << "SigNewDevice";
    QTest::newRow("json changes: changed camera") << cam << ReportMode::JsonChanges << upd << true << true << true
                                                  << ReportLine::JsonChanges << "SigUpdateDeviceInfo";
    // Differs from the row above only in the two change flags, which is what turns a line into
    // none.
    QTest::newRow("json changes: unchanged camera") << cam << ReportMode::JsonChanges << upd << true << false << false
                                                    << ReportLine::None << "SigUpdateDeviceInfo";
    // With a record that is not known there are no earlier values to compare with, so the change
    // flags are false and yet the whole record is printed. Testing the flags before known would
    // lose a camera that comes back.
    QTest::newRow("json changes: camera back, whole") << cam << ReportMode::JsonChanges << upd << false << false << false
                                                      << ReportLine::JsonRecord << "SigUpdateDeviceInfo";
    QTest::newRow("json changes: camera gone") << cam << ReportMode::JsonChanges << del << true << false << false
                                               << ReportLine::JsonRecord << "SigDeleteDevice";
    // The camera is no longer known after it was reported gone, so a repeated delete prints
    // nothing. The known flag is all that separates this row from the one above.
    QTest::newRow("json changes: gone again, once") << cam << ReportMode::JsonChanges << del << false << false << false
                                                    << ReportLine::None << "SigDeleteDevice";
    QTest::newRow("json changes: changed interface") << net << ReportMode::JsonChanges << upd << true << true << false
                                                     << ReportLine::JsonChanges << "SigUpdateNetWorkInfo";
    QTest::newRow("json changes: interface gone, never seen") << net << ReportMode::JsonChanges << del << false << false
                                                              << false << ReportLine::None << "SigDeleteNetWork";

    // --changes: a line per new, gone and changed record, every field.
    QTest::newRow("changes: new camera") << cam << ReportMode::TextChanges << add << false << false << false
                                         << ReportLine::New << "SigNewDevice";
    // A new signal gives a New line even for a known record; the flag is not consulted for this
    // event.
    QTest::newRow("changes: new again, known") << cam << ReportMode::TextChanges << add << true << false << false
                                               << ReportLine::New << "SigNewDevice";
    QTest::newRow("changes: camera back") << cam << ReportMode::TextChanges << upd << false << false << false
                                          << ReportLine::Back << "SigUpdateDeviceInfo";
    QTest::newRow("changes: status among the fields") << cam << ReportMode::TextChanges << upd << true << true << true
                                                      << ReportLine::Changed << "SigUpdateDeviceInfo";
    // The status makes no difference in this mode: this row and the one above give the same line.
    // The TextWatch rows below are where the two part.
    QTest::newRow("changes: a field, not the status") << cam << ReportMode::TextChanges << upd << true << true << false
                                                      << ReportLine::Changed << "SigUpdateDeviceInfo";
    QTest::newRow("changes: unchanged camera") << cam << ReportMode::TextChanges << upd << true << false << false
                                               << ReportLine::None << "SigUpdateDeviceInfo";
    QTest::newRow("changes: camera gone") << cam << ReportMode::TextChanges << del << true << false << false
                                          << ReportLine::Gone << "SigDeleteDevice";
    QTest::newRow("changes: gone again") << cam << ReportMode::TextChanges << del << false << false << false
                                         << ReportLine::None << "SigDeleteDevice";
    // An update for an unknown interface reads as New, while the same update for a camera reads as
    // Back. This is one place where the kind of record changes the result.
    QTest::newRow("changes: interface not seen, updated") << net << ReportMode::TextChanges << upd << false << false
                                                          << false << ReportLine::New << "SigUpdateNetWorkInfo";
    QTest::newRow("changes: changed interface") << net << ReportMode::TextChanges << upd << true << true << false
                                                << ReportLine::Changed << "SigUpdateNetWorkInfo";

    // --watch after the first cycle: a camera's status, an interface's every field.
    QTest::newRow("watch: status changed") << cam << ReportMode::TextWatch << upd << true << true << true
                                           << ReportLine::Status << "SigUpdateDeviceInfo";
    // The camera's record did change, but not its status, so later watch cycles stay silent about
    // it. TextChanges prints a line for the same input.
    QTest::newRow("watch: a field, not the status") << cam << ReportMode::TextWatch << upd << true << true << false
                                                    << ReportLine::None << "SigUpdateDeviceInfo";
    QTest::newRow("watch: camera back") << cam << ReportMode::TextWatch << upd << false << false << false
                                        << ReportLine::Back << "SigUpdateDeviceInfo";
    QTest::newRow("watch: camera gone") << cam << ReportMode::TextWatch << del << true << false << false
                                        << ReportLine::Gone << "SigDeleteDevice";
    QTest::newRow("watch: new interface") << net << ReportMode::TextWatch << add << false << false << false
                                          << ReportLine::New << "SigNewNetWork";
    // statusChanged is false and a line is still expected, so the camera's status rule must not be
    // applied to interfaces.
    QTest::newRow("watch: changed interface") << net << ReportMode::TextWatch << upd << true << true << false
                                              << ReportLine::Changed << "SigUpdateNetWorkInfo";
    QTest::newRow("watch: interface gone, never seen") << net << ReportMode::TextWatch << del << false << false << false
                                                       << ReportLine::None << "SigDeleteNetWork";

    // The first cycle's tables say it all.
    QTest::newRow("tables: new camera") << cam << ReportMode::Tables << add << false << false << false
                                        << ReportLine::None << "SigNewDevice";
    // Even the loss of a known interface prints no line in this mode, whatever the flags say.
    QTest::newRow("tables: interface gone") << net << ReportMode::Tables << del << true << false << false
                                            << ReportLine::None << "SigDeleteNetWork";
}

// QFETCH declares a local variable named after the column, so the flags cannot be fetched straight
// into the fields of RecordSeen and are copied one by one.
void TestDevenumReport::lineForSignal()
{
    QFETCH(RecordKind, kind);
    QFETCH(ReportMode, mode);
    QFETCH(RecordEvent, event);
    RecordSeen seen;
    seen.event = event;
    QFETCH(bool, known);
    seen.bKnown = known;
    QFETCH(bool, fieldsChanged);
    seen.bFieldsChanged = fieldsChanged;
    QFETCH(bool, statusChanged);
    seen.bStatusChanged = statusChanged;
    QTEST(DecideReport(kind, mode, seen), "line");
    // The name depends on kind and event only, not on the mode or on what was seen. It is turned
    // into a QString because QTEST needs the same type as the column.
    QTEST(QString::fromLatin1(SignalName(kind, event)), "signal");
}

// As with any Q_OBJECT class declared in a .cpp, the moc output is included below the class it
// describes.
DEM_TEST_MAIN(TestDevenumReport)
#include "tst_devenum_report.moc"
