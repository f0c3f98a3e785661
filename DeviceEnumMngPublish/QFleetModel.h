// The pictures of many PCs, as their publishers (QDevicePublisher, devenum --publish) put
// them on an MQTT broker, in one tree: PC, its interfaces, their cameras (cameras that no
// listed interface reaches under "other cameras" of their PC). The roles the local tree
// model has for its rows (QDeviceTreeModel::KindRole, AccessStatusRole, DurableKeyRole)
// are given here too, so that QDeviceStatusDelegate draws the same status icons; every row
// also says whether its PC is online (FleetOnlineRole), for a view that greys the others.
//
// Everything received is untrusted: a message that is not what our publishers send is
// skipped with a note (noteAdded), never shown half. The model renews itself at most every
// 100 ms (a model reset), however fast messages come.
#ifndef DEVICEENUMMNGPUBLISH_QFLEETMODEL_H
#define DEVICEENUMMNGPUBLISH_QFLEETMODEL_H

#include <QtCore/QAbstractItemModel>
#include <QtCore/QTimer>

#include <memory>

#include "DeviceEnumPublish.h"

class FleetPicture;
class MqttClient;

class DEVICEENUMMNGPUBLISH_EXPORT QFleetModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    enum Column { NameColumn, StatusColumn, AddressColumn, MacColumn, SerialColumn, ModelColumn, ColumnCount };
    Q_ENUM(Column)
    enum FleetRole {
        FleetOnlineRole = Qt::UserRole + 64,   // bool: the row's PC is online
        FleetHostRole,                         // QString: the row's PC
    };
    Q_ENUM(FleetRole)

    explicit QFleetModel(QObject* pParent = nullptr);
    ~QFleetModel() override;

    // Connects to the broker of strUrl (its prefix: the PCs under it) and follows what is
    // published there. false with one line in *pError (no secret in it).
    bool Start(const PublishSettings& settings, QString* pError, int nWaitMs = 5000);
    void Stop();

    // Takes one message as if it had come from the broker (for tests and replays).
    void Accept(const QString& strTopic, const QByteArray& payload);

    int PcCount() const;
    int CameraCount() const;
    int SkippedMessages() const;
    bool IsConnected() const { return m_bConnected; }

    QModelIndex index(int nRow, int nColumn, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int nRole = Qt::DisplayRole) const override;
    QVariant headerData(int nSection, Qt::Orientation orientation, int nRole = Qt::DisplayRole) const override;

Q_SIGNALS:
    // A message was skipped; strNote says which and why.
    void noteAdded(const QString& strNote);
    // The broker connection came up or was lost.
    void connectionChanged(bool bConnected, const QString& strReason);
    // The model was renewed from the messages received.
    void pictureChanged();

private:
    struct Node;
    void Rebuild();
    void OnMessage(const QString& strTopic, const QByteArray& payload);
    void Tick();

    std::unique_ptr<FleetPicture> m_pPicture;
    MqttClient* m_pClient = nullptr;
    bool m_bConnected = false;
    bool m_bDirty = false;
    QTimer m_timerRebuild;
    QTimer m_timerTick;
    std::vector<Node> m_vecNodes;       // node 0 is the root
};

#endif
