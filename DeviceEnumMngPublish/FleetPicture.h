// What the fleet view knows of every PC that publishes under a prefix, built from the
// messages alone: each PC's state and its last interface and camera lists. Pure: it takes
// a topic and a payload and says what changed, so that it can be tested without a broker.
// Every message is untrusted: a payload that is not what a publisher of ours sends (not
// JSON, wrong types, too large, an unknown topic) changes nothing and gives a note.
#ifndef DEVICEENUMMNGPUBLISH_FLEETPICTURE_H
#define DEVICEENUMMNGPUBLISH_FLEETPICTURE_H

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QMap>
#include <QtCore/QString>
#include <QtCore/QVector>

struct FleetInterface
{
    int nId = 0;
    QString strName;
    QString strMac;
    QString strAddress;           // the first address with its mask
};

struct FleetCamera
{
    int nId = -1;
    QString strTransport;
    int nStatus = 0;
    QString strStatusWord;
    QString strKey;
    QString strSerial;
    QString strName;              // user-defined name, else model
    QString strModel;
    QString strIp;
    QString strMac;
    int nHostId = -1;             // the interface that reaches it, or -1
};

struct FleetPc
{
    QString strHost;
    bool bOnline = false;
    bool bStateKnown = false;
    QDateTime stateSince;         // when this view learnt the state
    QDateTime pictureTime;        // the "time" of the last list
    QVector<FleetInterface> vecInterfaces;
    QVector<FleetCamera> vecCameras;
};

class FleetPicture
{
public:
    static constexpr int kMaxPcs = 2000;
    static constexpr int kMaxInterfaces = 256;
    static constexpr int kMaxCameras = 4096;
    static constexpr int kMaxTextChars = 256;

    explicit FleetPicture(const QString& strPrefix);

    // Takes one message. true when the picture changed; a message skipped leaves a note.
    bool Accept(const QString& strTopic, const QByteArray& payload, const QDateTime& now);
    // The broker connection was lost: every PC's state is unknown from now (shown offline).
    void ConnectionLost(const QDateTime& now);

    const QMap<QString, FleetPc>& Pcs() const { return m_mapPcs; }
    // Why the last skipped message was skipped, and how many were.
    QString LastNote() const { return m_strLastNote; }
    int Skipped() const { return m_nSkipped; }

private:
    bool Skip(const QString& strWhy);
    bool AcceptState(FleetPc& pc, const QByteArray& payload, const QDateTime& now);
    bool AcceptInterfaces(FleetPc& pc, const QByteArray& payload);
    bool AcceptCameras(FleetPc& pc, const QByteArray& payload);

    QString m_strPrefix;
    QMap<QString, FleetPc> m_mapPcs;
    QString m_strLastNote;
    int m_nSkipped = 0;
};

#endif
