// Our log library as a process sees it: what reaches standard error for a setting of
// DEVICEENUMMNG_LOG and a logged text. The library reads the setting once per process,
// so every case runs in a child: this executable started again with the case in its
// environment and the text on its standard input, which writes one line and exits.
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtTest/QtTest>

#include "LogSink.h"
#include "TestApplication.h"

#if defined(_WIN32)
#  include <fcntl.h>
#  include <io.h>
#endif

namespace {

const char* const kChild = "DEM_LOG_SINK_CHILD";        // set in a child, which logs its standard input
const char* const kChildTag = "DEM_LOG_SINK_CHILD_TAG";   // hex of the tag

// In a child: log the text the way the library logs, in a format of its kind.
int RunChild()
{
    QFile in;
#if defined(_WIN32)
    // The C runtime reads standard input as text on Windows (CR LF becomes LF): read bytes.
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 1;
    const QByteArray text = in.readAll();
    const QByteArray tag = qEnvironmentVariableIsSet(kChildTag) ? QByteArray::fromHex(qgetenv(kChildTag)) : QByteArray("VDX");
    LogSinkWrite(3, tag.constData(), "<%d>\t<%s>,NewDevice[%s]:nMacAddrHigh [%u]", 42, "QEnumMngThread::EnumDevices",
                 text.constData(), 606u);
    return 0;
}

struct ChildResult
{
    bool bFinished = false;
    QByteArray stdErr;
    QByteArray stdOut;
};

// Runs a child; bLogSet false leaves DEVICEENUMMNG_LOG out of its environment.
ChildResult RunLogging(bool bLogSet, const QByteArray& logValue, const QByteArray& text, const QByteArray* pTag = nullptr)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DEVICEENUMMNG_LOG");
    if (bLogSet)
        env.insert("DEVICEENUMMNG_LOG", QString::fromLatin1(logValue));
    env.insert(kChild, "1");
    if (pTag)
        env.insert(kChildTag, QString::fromLatin1(pTag->toHex()));
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList());
    child.write(text);
    child.closeWriteChannel();
    ChildResult result;
    result.bFinished = child.waitForFinished(30000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    result.stdErr = child.readAllStandardError();
    result.stdOut = child.readAllStandardOutput();
    return result;
}

// The line without its time stamp, or a text saying why it is not one stamped line.
QByteArray Unstamped(const QByteArray& line)
{
    static const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ");
    const QString strLine = QString::fromLatin1(line);
    const QRegularExpressionMatch match = stamp.match(strLine);
    if (!match.hasMatch())
        return "(no time stamp) " + line;
    return line.mid(match.capturedLength());
}

QByteArray Expected(const QByteArray& shownText, const QByteArray& shownTag = "VDX")
{
    return "[3] " + shownTag + " <42>\t<QEnumMngThread::EnumDevices>,NewDevice[" + shownText + "]:nMacAddrHigh [606]\n";
}

} // namespace

class TestLogSink : public QObject
{
    Q_OBJECT

private slots:
    void setting_data()
    {
        QTest::addColumn<bool>("set");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("written");
        QTest::newRow("not set") << false << QByteArray() << false;
        QTest::newRow("empty") << true << QByteArray("") << false;
        QTest::newRow("0") << true << QByteArray("0") << false;
        QTest::newRow("1") << true << QByteArray("1") << true;
        QTest::newRow("any other text") << true << QByteArray("yes") << true;
    }

    // Only a setting other than empty or "0" writes, and nothing goes to standard output.
    void setting()
    {
        QFETCH(bool, set);
        QFETCH(QByteArray, value);
        QFETCH(bool, written);
        const ChildResult result = RunLogging(set, value, "cam1");
        QVERIFY(result.bFinished);
        QCOMPARE(result.stdOut, QByteArray());
        QCOMPARE(result.stdErr.isEmpty(), !written);
        if (written)
            QCOMPARE(Unstamped(result.stdErr), Expected("cam1"));
    }

    void lineIsWrittenWhole_data()
    {
        QTest::addColumn<int>("length");
        // Lengths of the whole formatted text around the sink's first buffer of 512.
        // The text's share: the whole line without level, tag and newline, less the rest.
        const int nFixed = Expected("").size() - int(qstrlen("[3] VDX ")) - 1;
        QTest::newRow("511 characters") << 511 - nFixed;
        QTest::newRow("512 characters") << 512 - nFixed;
        QTest::newRow("513 characters") << 513 - nFixed;
        QTest::newRow("100000 characters") << 100000 - nFixed;
    }

    void lineIsWrittenWhole()
    {
        QFETCH(int, length);
        QByteArray text;
        for (int i = 0; i < length; ++i)
            text += char('a' + i % 26);
        const ChildResult result = RunLogging(true, "1", text);
        QVERIFY(result.bFinished);
        QCOMPARE(Unstamped(result.stdErr), Expected(text));
    }

    void controlCharactersEscaped_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("line feed would forge a line")
            << QByteArray("cam\n2026-12-22 10:00:00.000 [3] VDX forged") << QByteArray("cam\\x0A2026-12-22 10:00:00.000 [3] VDX forged");
        QTest::newRow("carriage return") << QByteArray("a\rb\r\n") << QByteArray("a\\x0Db\\x0D\\x0A");
        QTest::newRow("terminal escape sequence") << QByteArray("\x1b[2J\x1b]0;title\x07") << QByteArray("\\x1B[2J\\x1B]0;title\\x07");
        QTest::newRow("first and last C0, DEL") << QByteArray("\x01-\x1f-\x7f") << QByteArray("\\x01-\\x1F-\\x7F");
        QTest::newRow("tab kept") << QByteArray("a\tb") << QByteArray("a\tb");
        QTest::newRow("C1 as UTF-8: NEL, CSI, U+0080") << QByteArray("a\xC2\x85" "b\xC2\x9B" "2J\xC2\x80")
                                                     << QByteArray("a\\xC2\\x85b\\xC2\\x9B2J\\xC2\\x80");
        QTest::newRow("last C1 as UTF-8: U+009F") << QByteArray("a\xC2\x9F" "b") << QByteArray("a\\xC2\\x9Fb");
        QTest::newRow("U+00A0 and U+00FF are not C1") << QByteArray("\xC2\xA0\xC3\xBF") << QByteArray("\xC2\xA0\xC3\xBF");
        // 0x80-0x9F as continuation bytes: "€" E2 82 AC, "ř" C5 99, "😀" F0 9F 98 80.
        QTest::newRow("UTF-8 text with bytes 0x80-0x9F inside characters")
            << QByteArray("\xE2\x82\xAC \xC5\x99 \xF0\x9F\x98\x80 \xE4\xB8\x80") << QByteArray("\xE2\x82\xAC \xC5\x99 \xF0\x9F\x98\x80 \xE4\xB8\x80");
        QTest::newRow("bytes that are not UTF-8 left as they are") << QByteArray("\x85\x9B\xC2\xC2\x41\xE2\x82") << QByteArray("\x85\x9B\xC2\xC2\x41\xE2\x82");
        QTest::newRow("UTF-8 character cut before its end, then a C1") << QByteArray("\xE2\x82\xC2\x85") << QByteArray("\xE2\x82\\xC2\\x85");
        QTest::newRow("overlong and surrogate forms are not characters") << QByteArray("\xC0\x8A\xED\xA0\x80") << QByteArray("\xC0\x8A\xED\xA0\x80");
        QTest::newRow("line and paragraph separators U+2028, U+2029")
            << QByteArray("a\xE2\x80\xA8" "b\xE2\x80\xA9" "c") << QByteArray("a\\xE2\\x80\\xA8b\\xE2\\x80\\xA9c");
        QTest::newRow("U+2027 and U+202A are no separators")
            << QByteArray("\xE2\x80\xA7\xE2\x80\xAA") << QByteArray("\xE2\x80\xA7\xE2\x80\xAA");
        QTest::newRow("backslash text stays") << QByteArray("a\\x0Ab") << QByteArray("a\\x0Ab");
    }

    void controlCharactersEscaped()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, shown);
        const ChildResult result = RunLogging(true, "1", text);
        QVERIFY(result.bFinished);
        QCOMPARE(result.stdErr.count('\n'), 1);
        QCOMPARE(Unstamped(result.stdErr), Expected(shown));
    }

    void tagEscaped()
    {
        const QByteArray tag("V\nD\x1bX");
        const ChildResult result = RunLogging(true, "1", "cam", &tag);
        QVERIFY(result.bFinished);
        QCOMPARE(Unstamped(result.stdErr), Expected("cam", "V\\x0AD\\x1BX"));
    }
};

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kChild))
        return RunChild();
    DemTestApplication app(argc, argv);
    TestLogSink tc;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_log_sink.moc"
