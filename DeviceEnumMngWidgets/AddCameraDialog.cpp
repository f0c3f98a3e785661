// The "add camera by address" dialog and the check of a typed address.
#include "DeviceEnumWidgets.h"

#include <QtWidgets/QAction>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>

namespace DeviceEnumWidgets {

bool CameraAddressFromText(const QString& text, quint32& nIp, QString* pError)
{
    quint32 nValue = 0;
    QString error;
    // Blanks around the address are accepted, since pasted text often carries them; the strict
    // parse sees only what is between them.
    if (!DeviceEnumText::Ipv4FromText(text.trimmed(), nValue))
        error = QStringLiteral("not an IPv4 address (four numbers 0 to 255: 192.0.2.10)");
    else if (!DeviceEnumText::IsUnicastIpv4(nValue))
        error = QStringLiteral("not an address a camera can have (0.0.0.0, multicast or broadcast)");
    // The error text doubles as the failure flag, so a new check must set a non-empty text to
    // refuse an address.
    if (!error.isEmpty()) {
        if (pError)
            *pError = error;
        return false;
    }
    nIp = nValue;
    return true;
}

} // namespace DeviceEnumWidgets

QAddCameraDialog::QAddCameraDialog(QDeviceTreeModel* pModel, QWidget* pParent)
    : QDialog(pParent)
    , m_pModel(pModel)
    , m_pAddress(new QLineEdit)
    , m_pMessage(new QLabel)
    , m_pAdd(new QPushButton(QStringLiteral("Add")))
{
    setWindowTitle(QStringLiteral("Add camera by address"));
    m_pAddress->setPlaceholderText(QStringLiteral("192.0.2.10"));
    m_pMessage->setWordWrap(true);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Close);
    pButtons->addButton(m_pAdd, QDialogButtonBox::AcceptRole);
    auto* pForm = new QFormLayout;
    pForm->addRow(QStringLiteral("Camera IPv4 address:"), m_pAddress);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pForm);
    pLayout->addWidget(m_pMessage);
    pLayout->addWidget(pButtons);

    connect(m_pAddress, &QLineEdit::textChanged, this, &QAddCameraDialog::OnTextChanged);
    connect(m_pAddress, &QLineEdit::returnPressed, this, &QAddCameraDialog::OnAdd);
    // The Add button asks; it does not close the dialog by itself.
    disconnect(pButtons, &QDialogButtonBox::accepted, this, nullptr);
    connect(m_pAdd, &QPushButton::clicked, this, &QAddCameraDialog::OnAdd);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Without a model the dialog still opens, but OnTextChanged keeps Add disabled and OnAdd
    // returns at once.
    if (m_pModel)
        connect(m_pModel, &QDeviceTreeModel::cameraAdded, this, &QAddCameraDialog::OnResult);
    // Sets the starting state: the empty field disables Add and shows no message.
    OnTextChanged();
}

QAction* QAddCameraDialog::createAction(QDeviceTreeModel* pModel, QWidget* pParent)
{
    auto* pAction = new QAction(QStringLiteral("Add camera by address..."), pParent);
    // The action belongs to pParent and may outlive the model, so the lambda holds a guarded
    // pointer and does nothing once the model is gone.
    QPointer<QDeviceTreeModel> model(pModel);
    QObject::connect(pAction, &QAction::triggered, pParent, [model, pParent] {
        if (!model)
            return;
        auto* pDialog = new QAddCameraDialog(model, pParent);
        // Each trigger makes a new, non-blocking dialog that nobody else holds, so it has to
        // delete itself when it closes.
        pDialog->setAttribute(Qt::WA_DeleteOnClose);
        pDialog->show();
    });
    return pAction;
}

QString QAddCameraDialog::message() const
{
    return m_pMessage->text();
}

void QAddCameraDialog::OnTextChanged()
{
    // While a camera is being asked, a text set from code must not enable Add again or overwrite
    // the "Asking" message.
    if (m_bAsking)
        return;
    quint32 nIp = 0;
    QString error;
    const QString text = m_pAddress->text();
    const bool bOk = DeviceEnumWidgets::CameraAddressFromText(text, nIp, &error);
    m_pAdd->setEnabled(bOk && m_pModel);
    // An empty field is refused too, but without an error text: the user has not typed anything
    // wrong yet.
    m_pMessage->setText(bOk || text.trimmed().isEmpty() ? QString() : error);
}

void QAddCameraDialog::OnAdd()
{
    quint32 nIp = 0;
    // The Return key gets here without going through the Add button, so everything that disables
    // the button is checked again.
    if (m_bAsking || !m_pModel || !DeviceEnumWidgets::CameraAddressFromText(m_pAddress->text(), nIp))
        return;
    // The request is recorded before the model is called: OnResult ignores any answer that comes
    // while m_bAsking is false, even one emitted from within the call.
    m_bAsking = true;
    m_nAsked = nIp;
    m_pAdd->setEnabled(false);
    m_pAddress->setEnabled(false);
    m_pMessage->setText(QStringLiteral("Asking %1 ...").arg(DeviceEnumText::Ipv4Text(nIp)));
    m_pModel->addCameraByAddress(nIp);
}

void QAddCameraDialog::OnResult(quint32 nIp, int nDeviceID, const QString& strReason)
{
    if (!m_bAsking || nIp != m_nAsked)
        return;   // another request of the same model
    m_bAsking = false;
    m_pAddress->setEnabled(true);
    // An ID of 0 is a camera that was added; only a negative ID means failure, with strReason
    // saying why.
    if (nDeviceID >= 0) {
        // Stored before the signal, so that a slot on cameraAdded can already read
        // addedDeviceId().
        m_nAddedId = nDeviceID;
        m_pMessage->setText(QStringLiteral("Camera %1 added.").arg(nDeviceID));
        emit cameraAdded(nDeviceID);
        accept();
        return;
    }
    // The text is the one asked for, valid: it may be asked again or changed.
    m_pAdd->setEnabled(true);
    m_pMessage->setText(QStringLiteral("%1: %2").arg(DeviceEnumText::Ipv4Text(nIp), strReason));
}
