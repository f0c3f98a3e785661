// The "add camera by address" dialog and the check of a typed address.
#include "DeviceEnumWidgets.h"

#include <QtCore/QStringList>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QAction>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>

namespace {

// Four dotted numbers of digits, one of which starts with a 0 and has more digits after
// it: the one thing that keeps such a text from being an address (010 reads as octal to
// some tools, so it is refused rather than guessed).
bool HasLeadingZero(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    bool bLeadingZero = false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        if (part.toInt() > 255)
            return false;
        bLeadingZero = bLeadingZero || (part.size() > 1 && part.at(0) == QLatin1Char('0'));
    }
    return bLeadingZero;
}

} // namespace

namespace DeviceEnumWidgets {

bool CameraAddressFromText(const QString& text, quint32& nIp, QString* pError)
{
    quint32 nValue = 0;
    QString error;
    if (!DeviceEnumText::Ipv4FromText(text.trimmed(), nValue))
        error = HasLeadingZero(text.trimmed())
                    ? QStringLiteral("a number with a leading zero: write it without (192.0.2.99, not 192.0.2.099)")
                    : QStringLiteral("not an IPv4 address (four numbers 0 to 255: 192.0.2.10)");
    else if (!DeviceEnumText::IsUnicastIpv4(nValue))
        error = QStringLiteral("not an address a camera can have (0.0.0.0, multicast or broadcast)");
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
    m_pMessage->setObjectName(QStringLiteral("message"));
    m_pMessage->setWordWrap(true);
    m_pMessage->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Close);
    pButtons->addButton(m_pAdd, QDialogButtonBox::AcceptRole);
    // Return means Add wherever the focus is, also while the request runs (Add is then
    // disabled and Return does nothing): Close is never the default, so that it cannot take
    // a Return meant for Add and drop the request's outcome with the dialog.
    // Neither button becomes the default by taking the focus, which would also take that
    // role from Add when the focus leaves it.
    for (QAbstractButton* pButton : pButtons->buttons()) {
        if (auto* pPush = qobject_cast<QPushButton*>(pButton))
            pPush->setAutoDefault(false);
    }
    m_pAdd->setDefault(true);
    auto* pForm = new QFormLayout;
    pForm->addRow(QStringLiteral("Camera IPv4 address:"), m_pAddress);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addLayout(pForm);
    pLayout->addWidget(m_pMessage);
    pLayout->addWidget(pButtons);
    // Room for the longest message at the width the dialog opens with: a word-wrapped label
    // in a window that is already shown does not make the window taller.
    const QFontMetrics metrics(m_pMessage->font());
    setMinimumWidth(metrics.averageCharWidth() * 52);
    m_pMessage->setMinimumHeight(metrics.lineSpacing() * 3);

    connect(m_pAddress, &QLineEdit::textChanged, this, &QAddCameraDialog::OnTextChanged);
    // The Add button asks; it does not close the dialog by itself.
    disconnect(pButtons, &QDialogButtonBox::accepted, this, nullptr);
    connect(m_pAdd, &QPushButton::clicked, this, &QAddCameraDialog::OnAdd);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    if (m_pModel)
        connect(m_pModel, &QDeviceTreeModel::cameraAdded, this, &QAddCameraDialog::OnResult);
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
    if (m_bAsking || !m_pModel || !DeviceEnumWidgets::CameraAddressFromText(m_pAddress->text(), nIp))
        return;
    m_bAsking = true;
    m_nAsked = nIp;
    // The focus goes to the field (where a click on Add left it on the button, which is
    // disabled now) and stays there: read-only rather than disabled.
    m_pAddress->setFocus();
    m_pAddress->setReadOnly(true);
    m_pAdd->setEnabled(false);
    m_pMessage->setText(QStringLiteral("Asking %1 ...").arg(DeviceEnumText::Ipv4Text(nIp)));
    m_pModel->addCameraByAddress(nIp);
}

void QAddCameraDialog::OnResult(quint32 nIp, int nDeviceID, const QString& strReason)
{
    if (!m_bAsking || nIp != m_nAsked)
        return;   // another request of the same model
    m_bAsking = false;
    m_pAddress->setReadOnly(false);
    if (nDeviceID >= 0) {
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
