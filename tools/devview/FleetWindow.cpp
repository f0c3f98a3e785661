/*
 * Shows a fleet model in a tree and runs the application around it. RunFleet gathers the password
 * and URL, checks them, starts the model and only then shows the window. From there the model
 * drives everything by signals: a reset reopens the rows, and a new picture or connection state
 * rewrites the status bar. The delegate greys rows as they are painted, from a role of the model.
 */
#include "FleetWindow.h"

#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStatusBar>

#include <cstdio>

#include <DeviceEnumMngWidgets/DeviceEnumWidgets.h>

#include "Fleet.h"
#include "Screenshot.h"

namespace {

// The local view's icons, with the rows of a PC that is not online in the disabled colour.
class FleetDelegate : public QDeviceStatusDelegate
{
public:
    using QDeviceStatusDelegate::QDeviceStatusDelegate;

protected:
    // The base class fills the option from the index, so it must run first or it would overwrite
    // the colour and state set here. Only the painting changes: the model's item flags stay, and a
    // greyed row can still be selected.
    void initStyleOption(QStyleOptionViewItem* pOption, const QModelIndex& index) const override
    {
        QDeviceStatusDelegate::initStyleOption(pOption, index);
        if (!index.data(QFleetModel::FleetOnlineRole).toBool()) {
            pOption->palette.setColor(QPalette::Text, pOption->palette.color(QPalette::Disabled, QPalette::Text));
            pOption->state &= ~QStyle::State_Enabled;
        }
    }
};

} // namespace

FleetWindow::FleetWindow(QWidget* pParent)
    : QMainWindow(pParent)
{
    setWindowTitle(QStringLiteral("devview: fleet"));
    // Set before expandAll is connected below: slots run in the order of connection, so the tree
    // handles a reset itself first and the rows are opened after it.
    m_tree.setModel(&m_model);
    // The view does not own its delegate; the parent given here deletes it.
    m_tree.setItemDelegate(new FleetDelegate(&m_tree));
    m_tree.setUniformRowHeights(true);
    m_tree.header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // The tree and labels are members that also get a Qt parent. Members are destroyed before the
    // QMainWindow base deletes its children, and they leave the parent then, so nothing is deleted
    // twice.
    setCentralWidget(&m_tree);
    statusBar()->addWidget(&m_labelConnection);
    statusBar()->addPermanentWidget(&m_labelNote);
    // The model renews itself whole: open every row again each time.
    connect(&m_model, &QFleetModel::modelReset, &m_tree, &QTreeView::expandAll);
    connect(&m_model, &QFleetModel::pictureChanged, this, &FleetWindow::ShowStatus);
    connect(&m_model, &QFleetModel::connectionChanged, this, [this](bool bConnected, const QString& strReason) {
        m_bConnected = bConnected;
        // ShowStatus() rewrites the whole label, so the reason can only be appended after it; the
        // next picture removes the reason again.
        ShowStatus();
        if (!bConnected && !strReason.isEmpty())
            m_labelConnection.setText(m_labelConnection.text() + QStringLiteral(" (%1)").arg(strReason));
    });
    connect(&m_model, &QFleetModel::noteAdded, this, [this](const QString& strNote) {
        m_labelNote.setText(QStringLiteral("%1 messages skipped; last: %2").arg(m_model.SkippedMessages()).arg(strNote));
    });
    resize(960, 560);
}

void FleetWindow::ShowStatus()
{
    m_labelConnection.setText(QStringLiteral("%1: %2 PCs, %3 cameras")
                                  .arg(m_bConnected ? QStringLiteral("broker connected") : QStringLiteral("broker connection lost"))
                                  .arg(m_model.PcCount())
                                  .arg(m_model.CameraCount()));
}

void AddFleetOptions(QCommandLineParser& parser)
{
    parser.addOption({"fleet", "Show the PCs that publish to the MQTT broker at <url> "
                               "(mqtt://[user@]host[:port]/prefix; password in DEVENUM_MQTT_PASSWORD "
                               "or --fleet-password-file).", "url"});
    parser.addOption({"fleet-password-file", "With --fleet: the broker password, first line of <file>.", "file"});
    parser.addOption({"fleet-ca", "With --fleet and mqtts://: the CA certificates to trust.", "file"});
}

int RunFleet(QApplication& app, const QCommandLineParser& parser)
{
    PublishSettings settings;
    settings.strUrl = parser.value("fleet");
    settings.strCaFile = parser.value("fleet-ca");
    const QString passwordFile = parser.value("fleet-password-file");
    // A password file takes precedence over the environment variable, and one that cannot be read
    // ends the run instead of falling back to the variable.
    if (!passwordFile.isEmpty()) {
        QString why;
        if (!ReadPasswordFile(passwordFile, settings.strPassword, why)) {
            std::fprintf(stderr, "devview: --fleet-password-file: %s\n", qPrintable(why));
            return 2;
        }
    } else {
        settings.strPassword = QString::fromUtf8(qgetenv("DEVENUM_MQTT_PASSWORD"));
    }
    PublishTarget target;
    QString strError;
    // The parsed target is not used further, since Start() takes the settings; parsing here lets a
    // bad URL return 2, apart from the 5 of a failed start.
    if (!ParsePublishUrl(settings.strUrl, target, strError)) {
        std::fprintf(stderr, "devview: --fleet: %s\n", qPrintable(strError));
        return 2;
    }
    FleetWindow window;
    // The constructor has already connected the model's signals, and the window is not shown yet,
    // so a failed start opens no window.
    if (!window.Model()->Start(settings, &strError)) {
        std::fprintf(stderr, "devview: --fleet: %s\n", qPrintable(strError));
        return 5;
    }
    window.show();

    // --screenshot FILE --cameras N: a picture once the fleet shows N cameras, then quit.
    const QString strShot = parser.value("screenshot");
    const int nCameras = parser.value("cameras").toInt();
    if (!strShot.isEmpty()) {
        // The condition holds the window by reference, which is valid because the window lives
        // until exec() returns.
        ScreenshotWhenReady(app, window, strShot, window.Model(), &QFleetModel::pictureChanged,
                            [&window, nCameras] { return window.Model()->CameraCount() >= nCameras; },
                            QStringLiteral("the fleet did not show %1 cameras").arg(nCameras));
    }
    return app.exec();
}
