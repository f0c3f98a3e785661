// Command-line options of devenum and their parsing.
#ifndef DEVENUM_OPTIONS_H
#define DEVENUM_OPTIONS_H

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <DeviceEnumMng/DeviceEnumMng.h>
#include <DeviceEnumMng/DeviceEnumText.h>

struct Options
{
    bool bJson = false;
    bool bVerbose = false;
    bool bHelp = false;
    bool bVersion = false;
    bool bChanges = false;          // only new, gone and changed records
    bool bFailIfNone = false;       // exit 1 when no camera was ever found
    int nWaitMs = 0;                // discovery wait; 0: not given (the SDK's own)
    int nWatchMs = 0;               // --watch in milliseconds; 0: no watch
    bool bOnChange = false;         // with a watch: also a cycle after each host event
    int nCycles = 0;                // 0: not given (one cycle, or endless with --watch)
    // Transport mask for setEnumDeviceType.
    unsigned int nTypes = DeviceEnumText::AllTransportsMask();
    QVector<unsigned int> vecAdd;   // --add addresses, host order, in the order given
    QStringList listAddText;        // the same addresses as the user wrote them
    // --publish: the broker URL and what goes with it (checked when publishing starts).
    QString strPublishUrl;
    QString strPublishHost;         // empty: the host name
    QString strPublishPasswordFile;
    QString strPublishCaFile;
    QString strPublishCertFile;
    QString strPublishKeyFile;

    // --force-ip CAMERA ADDRESS/PREFIX and its options, --propose CAMERA. CAMERA as the
    // user wrote it (an ID, serial, MAC or durable key), resolved after the first cycle.
    bool bForceIp = false;
    QString strForceCamera;
    StructForceIpRequest stForceIp;
    bool bGateway = false;
    bool bPropose = false;
    QString strProposeCamera;
};

struct ParseResult
{
    Options options;
    QString strError;               // empty on success; one line otherwise
};

// Parses the arguments that follow the program name.
ParseResult ParseOptions(const QStringList& args);

// Strict dotted IPv4 ("a.b.c.d", each 0..255 in decimal without leading zeros).
// Returns false for anything else.
bool ParseIpv4(const QString& text, unsigned int& nIp);

QString UsageText();

// The user's text as an error message shows it: on one line, control characters as '?'.
QString ShownArgument(const QString& text);

#endif
