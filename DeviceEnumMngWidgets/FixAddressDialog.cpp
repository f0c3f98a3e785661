// The dialog that sets one GigE camera's address (forced, kept after a restart, or back to
// DHCP), asking through its signals and showing the answers.
#include "DeviceEnumWidgets.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <DeviceEnumMng/DeviceEnumText.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>

using namespace DeviceEnumText;

namespace {

// The record's host interface alone, as a picture to check against until a list is given.
QVector<StructNetWork> HostPicture(const StructDeviceInfo& dev)
{
    const StructHostNetInfo& host = dev.stHostNetInfo;
    // Without a known host interface the picture is empty, and problem() passes an empty interface
    // list to the rule until setPicture is called.
    if (!host.bHostNetFound)
        return {};
    StructNetWork net;
    net.strNetWorkName = host.strHostNetName;
    net.strMacAddress = host.strHostMacAddress;
    StructAddressEntry entry;
    entry.nIp = host.nHostIp;
    entry.nNetmask = host.nHostMask;
    entry.nBroadcast = host.nHostBroadcast;
    // One interface with one address: further addresses of the same interface become known with
    // the first setPicture.
    net.vecAddress.append(entry);
    return {net};
}

// The library's reason ends a sentence of the dialog's: a full stop last.
QString FullStop(QString text)
{
    // "timed out " becomes "timed out.", and "timed out." stays as it is. Empty text stays empty,
    // so no lone full stop appears.
    text = text.trimmed();
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

// The library's sentence on its own: a capital first as well.
QString Sentence(QString text)
{
    text = FullStop(text);
    // An empty string has no first character to index.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

// Every record of a tree model: the interfaces, and the cameras under every row.
void PictureOf(const QDeviceTreeModel& model, QVector<StructNetWork>& vecNetWorks, QVector<StructDeviceInfo>& vecCameras)
{
    vecNetWorks.clear();
    vecCameras.clear();
    for (int g = 0; g < model.rowCount(); ++g) {
        const QModelIndex group = model.index(g, 0);
        // A top row of another kind has no StructNetWork record to add, but the inner loop still
        // runs for it.
        if (group.data(QDeviceTreeModel::KindRole).toInt() == QDeviceTreeModel::InterfaceRow)
            vecNetWorks.append(group.data(QDeviceTreeModel::RecordRole).value<StructNetWork>());
        for (int r = 0; r < model.rowCount(group); ++r)
            vecCameras.append(model.index(r, 0, group).data(QDeviceTreeModel::RecordRole).value<StructDeviceInfo>());
    }
}

bool InUse(const StructDeviceInfo& dev)
{
    // Decides both whether the "even though in use" box is shown and whether its tick counts in
    // request().
    return dev.nAccessStatus == GigETaken || dev.nAccessStatus == GigEMulticast;
}

// "Done", "No answer", ...: the library's word, capitalised, as a sentence's start.
QString OutcomeStart(unsigned int nOutcome)
{
    QString word = ForceIpOutcomeWord(nOutcome);
    if (!word.isEmpty())
        word[0] = word[0].toUpper();
    return word;
}

} // namespace

// Works on a copy of the record and reaches the camera just through signals. Code that builds the
// dialog directly must connect proposalRequested and forceIpRequested, pass the answers to
// showProposal and showResult, and then call requestProposal; create does all of this with a tree
// model.
QFixAddressDialog::QFixAddressDialog(const StructDeviceInfo& dev, QWidget* pParent)
    : QDialog(pParent)
    , m_dev(dev)
    , m_vecNetWorks(HostPicture(dev))
    , m_pHeading(new QLabel)
    , m_pAddress(new QLineEdit)
    , m_pMask(new QLineEdit)
    , m_pGateway(new QLineEdit)
    , m_pKeep(new QCheckBox(QStringLiteral("Keep after restart (write the camera's persistent address)")))
    , m_pDhcp(new QCheckBox(QStringLiteral("Back to DHCP (the camera asks for an address itself)")))
    , m_pOutside(new QCheckBox(QStringLiteral("Allow an address outside the interface's subnet")))
    , m_pInUse(new QCheckBox(QStringLiteral("Even though another application uses it (its stream breaks)")))
    , m_pMessage(new QLabel)
    , m_pProgress(new QProgressBar)
    , m_pApply(new QPushButton(QStringLiteral("Set address")))
    , m_pClose(new QPushButton(QStringLiteral("Close")))
{
    setWindowTitle(QStringLiteral("Fix camera address"));
    m_pHeading->setWordWrap(true);
    // Both labels show text from the camera or the library; as plain text, a "<" in it is not
    // taken for markup.
    m_pHeading->setTextFormat(Qt::PlainText);
    m_pMessage->setWordWrap(true);
    m_pMessage->setTextFormat(Qt::PlainText);
    m_pMessage->setObjectName(QStringLiteral("message"));
    m_pGateway->setPlaceholderText(QStringLiteral("none"));
    m_pOutside->setToolTip(QStringLiteral("This host then cannot reach the camera through this interface "
                                          "until the interface gets an address in the camera's subnet."));
    m_pInUse->setVisible(InUse(m_dev));
    // Busy: an indicator without steps, until the outcome comes.
    m_pProgress->setRange(0, 0);
    m_pProgress->setTextVisible(false);
    m_pProgress->setVisible(false);

    // Return sends and never closes: "Set address" is the one default button. Neither button
    // is auto-default, so focus never moves the default: an auto-default button that had
    // focus and is disabled while the camera is asked hands the default to no one, and a
    // focused auto-default Close would take Return and close.
    m_pApply->setAutoDefault(false);
    m_pClose->setAutoDefault(false);
    auto* pButtons = new QDialogButtonBox;
    pButtons->addButton(m_pApply, QDialogButtonBox::ActionRole);
    pButtons->addButton(m_pClose, QDialogButtonBox::RejectRole);

    auto* pForm = new QFormLayout;
    pForm->addRow(QStringLiteral("New address:"), m_pAddress);
    pForm->addRow(QStringLiteral("Subnet mask:"), m_pMask);
    pForm->addRow(QStringLiteral("Gateway:"), m_pGateway);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pHeading);
    pLayout->addLayout(pForm);
    pLayout->addWidget(m_pKeep);
    pLayout->addWidget(m_pDhcp);
    pLayout->addWidget(m_pOutside);
    pLayout->addWidget(m_pInUse);
    pLayout->addWidget(m_pProgress);
    pLayout->addWidget(m_pMessage);
    pLayout->addWidget(pButtons);
    // Only now, inside the dialog: a button made default before it has its dialog is not
    // the dialog's default, and loses it at the first focus change.
    m_pApply->setDefault(true);

    // Until the proposal comes: the host interface's mask.
    if (m_dev.stHostNetInfo.bHostNetFound && IsContiguousMask(m_dev.stHostNetInfo.nHostMask)
        && m_dev.stHostNetInfo.nHostMask != 0)
        m_pMask->setText(Ipv4Text(m_dev.stHostNetInfo.nHostMask));

    // textEdited fires for typing but not for setText, so these flags mean "the user changed it".
    // showProposal relies on that to leave typed values alone.
    connect(m_pAddress, &QLineEdit::textEdited, this, [this] { m_bAddressEdited = true; });
    connect(m_pMask, &QLineEdit::textEdited, this, [this] { m_bMaskEdited = true; });
    connect(m_pGateway, &QLineEdit::textEdited, this, [this] { m_bGatewayEdited = true; });
    // textChanged, unlike textEdited, also fires for setText: a proposal written into the fields
    // is checked like typed input.
    for (QLineEdit* pEdit : {m_pAddress, m_pMask, m_pGateway})
        connect(pEdit, &QLineEdit::textChanged, this, &QFixAddressDialog::UpdateState);
    for (QCheckBox* pBox : {m_pKeep, m_pDhcp, m_pOutside, m_pInUse})
        connect(pBox, &QCheckBox::toggled, this, &QFixAddressDialog::UpdateState);
    connect(m_pApply, &QPushButton::clicked, this, &QFixAddressDialog::OnApply);
    // The button box's own rejected signal is not connected, so the click itself has to lead to
    // reject.
    connect(m_pClose, &QPushButton::clicked, this, &QDialog::reject);
    ShowHeading();
    // The mask was filled in before the signals were connected, so the first check of the fields
    // has to be started here.
    UpdateState();
}

// Builds the dialog and wires it to the model. Null without a model, for an id the model does not
// list, and for a camera that is not GigE. The dialog deletes itself on closing, so a caller that
// keeps the pointer needs a QPointer.
QFixAddressDialog* QFixAddressDialog::create(QDeviceTreeModel* pModel, int nDeviceID, QWidget* pParent)
{
    if (!pModel)
        return nullptr;
    const QModelIndex row = pModel->indexOfDevice(nDeviceID);
    // An invalid row gives a default record here; the validity test on the next line rejects it
    // before the record is used.
    const StructDeviceInfo dev = row.data(QDeviceTreeModel::RecordRole).value<StructDeviceInfo>();
    if (!row.isValid() || dev.nTLayerType != MV_GIGE_DEVICE)
        return nullptr;
    auto* pDialog = new QFixAddressDialog(dev, pParent);
    pDialog->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QDeviceTreeModel> model(pModel);
    connect(pDialog, &QFixAddressDialog::proposalRequested, pModel, &QDeviceTreeModel::proposeIp);
    connect(pDialog, &QFixAddressDialog::forceIpRequested, pModel, &QDeviceTreeModel::forceIp);
    // The model's answers go to every dialog connected to it. showProposal and showResult
    // therefore compare the device id and drop what belongs to another camera.
    connect(pModel, &QDeviceTreeModel::ipProposed, pDialog, &QFixAddressDialog::showProposal);
    connect(pModel, &QDeviceTreeModel::ipForced, pDialog, &QFixAddressDialog::showResult);
    // The picture and the record as each cycle leaves them: the checks, the heading, and
    // the new address once listed.
    const auto follow = [pDialog, model, nDeviceID] {
        if (!model)
            return;
        QVector<StructNetWork> vecNetWorks;
        QVector<StructDeviceInfo> vecCameras;
        PictureOf(*model, vecNetWorks, vecCameras);
        pDialog->setPicture(vecNetWorks, vecCameras);
        // A camera that is missing from the list after a cycle leaves the dialog open with the
        // last record it had.
        const QModelIndex current = model->indexOfDevice(nDeviceID);
        if (current.isValid())
            pDialog->setRecord(current.data(QDeviceTreeModel::RecordRole).value<StructDeviceInfo>());
    };
    // Run once by hand, so that the checks start with the whole list and not just the host
    // interface from the record.
    follow();
    // pDialog as the context ends the connection when the dialog is deleted, which keeps the raw
    // pointer inside follow from being used afterwards.
    connect(pModel, &QDeviceTreeModel::cycleEnded, pDialog, follow);
    // Comes last: with a direct connection the answer can arrive during the emit, when ipProposed
    // must already be connected.
    pDialog->requestProposal();
    return pDialog;
}

void QFixAddressDialog::requestProposal()
{
    // Set before the emit, because showProposal ignores an answer that is not awaited, and the
    // answer can come within the emit itself.
    m_bProposalAwaited = true;
    m_pAddress->setPlaceholderText(QStringLiteral("looking for a free address..."));
    UpdateState();
    emit proposalRequested(m_dev.nDeviceID);
}

StructForceIpRequest QFixAddressDialog::request() const
{
    // Text that is no address leaves its number at 0 and reports nothing. The result is meaningful
    // once problem() has found the texts readable, which is why OnApply asks problem() first.
    StructForceIpRequest stRequest;
    stRequest.bDhcp = m_pDhcp->isChecked();
    // A tick left from the time the camera was in use does not count once it is free: the box is
    // hidden then, and the user could not see what was being agreed to.
    stRequest.bEvenIfInUse = InUse(m_dev) && m_pInUse->isChecked();
    if (stRequest.bDhcp)
        return stRequest;   // address, mask and gateway 0; nothing kept
    quint32 nValue = 0;
    if (Ipv4FromText(m_pAddress->text().trimmed(), nValue))
        stRequest.nIp = nValue;
    nValue = 0;
    if (Ipv4FromText(m_pMask->text().trimmed(), nValue))
        stRequest.nNetmask = nValue;
    nValue = 0;
    if (Ipv4FromText(m_pGateway->text().trimmed(), nValue))
        stRequest.nGateway = nValue;
    stRequest.bPersistent = m_pKeep->isChecked();
    stRequest.bOutsideSubnet = m_pOutside->isChecked();
    return stRequest;
}

// The fields are read here; what they ask for is checked by the library's own rule, the one
// ForceIp applies. Where only an unticked box stands in the way, the dialog names the box.
QString QFixAddressDialog::problem() const
{
    // With DHCP ticked the three texts are not used by request(), so unreadable text in them must
    // not block the button.
    if (!m_pDhcp->isChecked()) {
        quint32 nValue = 0;
        if (!Ipv4FromText(m_pAddress->text().trimmed(), nValue))
            return QStringLiteral("New address: not an IPv4 address (four numbers 0 to 255: 192.0.2.10).");
        if (!Ipv4FromText(m_pMask->text().trimmed(), nValue))
            return QStringLiteral("Subnet mask: not an IPv4 mask (255.255.255.0).");
        // The gateway alone may be empty; anything typed there has to be an address.
        const QString gateway = m_pGateway->text().trimmed();
        if (!gateway.isEmpty() && !Ipv4FromText(gateway, nValue))
            return QStringLiteral("Gateway: not an IPv4 address (leave it empty for none).");
    }
    const StructForceIpRequest stRequest = request();
    const QString strProblem = ForceIpProblem(m_dev, stRequest, m_vecNetWorks, m_vecCameras);
    if (strProblem.isEmpty())
        return QString();
    // The rule is asked again with just this box ticked. If the problem vanishes, the tick is the
    // one thing lacking and the message names it. When both boxes are lacking, each trial still
    // fails on the other, and the library's own sentence is returned at the end. InUse is tested
    // so that a hidden box is never named.
    StructForceIpRequest stInUse = stRequest;
    stInUse.bEvenIfInUse = true;
    if (InUse(m_dev) && !stRequest.bEvenIfInUse && ForceIpProblem(m_dev, stInUse, m_vecNetWorks, m_vecCameras).isEmpty())
        return QStringLiteral("Another application controls this camera or streams from it: a new address "
                              "breaks that. Tick \"%1\" to go ahead.").arg(m_pInUse->text());
    // The same trial for the subnet box. The two texts go into one arg() call, which fills both
    // places in a single pass: a "%2" inside the library's reason is not replaced.
    StructForceIpRequest stOutside = stRequest;
    stOutside.bOutsideSubnet = true;
    if (!stRequest.bOutsideSubnet && ForceIpProblem(m_dev, stOutside, m_vecNetWorks, m_vecCameras).isEmpty())
        return QStringLiteral("%1 Tick \"%2\" to set it all the same.").arg(Sentence(strProblem), m_pOutside->text());
    return Sentence(strProblem);
}

QString QFixAddressDialog::message() const
{
    return m_pMessage->text();
}

QString QFixAddressDialog::heading() const
{
    return m_pHeading->text();
}

void QFixAddressDialog::showProposal(const StructIpProposal& stProposal)
{
    // An answer for another camera, or a second one when none is awaited, changes nothing.
    if (stProposal.nDeviceID != m_dev.nDeviceID || !m_bProposalAwaited)
        return;
    m_bProposalAwaited = false;
    m_pAddress->setPlaceholderText(QString());
    if (stProposal.bFound) {
        // What the user typed meanwhile stays.
        if (!m_bAddressEdited)
            m_pAddress->setText(Ipv4Text(stProposal.nIp));
        if (!m_bMaskEdited && IsContiguousMask(stProposal.nNetmask) && stProposal.nNetmask != 0)
            m_pMask->setText(Ipv4Text(stProposal.nNetmask));
        // Gateway 0 means none and is shown as an empty field, which problem() accepts and
        // request() turns back into 0.
        if (!m_bGatewayEdited)
            m_pGateway->setText(stProposal.nGateway ? Ipv4Text(stProposal.nGateway) : QString());
        m_strOutcome.clear();
    } else {
        // The failure is kept as an outcome, so it stays in the message through later UpdateState
        // calls until a request is sent or a proposal is found.
        m_strOutcome = QStringLiteral("No free address proposed: %1 Type one.").arg(FullStop(stProposal.strReason));
    }
    UpdateState();
}

void QFixAddressDialog::showResult(const StructForceIpResult& stResult)
{
    // Counts just while this dialog waits: a result for the same camera that was asked for
    // elsewhere is dropped when m_bBusy is false.
    if (stResult.nDeviceID != m_dev.nDeviceID || !m_bBusy)
        return;
    m_bBusy = false;
    // The texts below use the request that came back with the result, not the fields, so they tell
    // what was really asked.
    const StructForceIpRequest& req = stResult.stRequest;
    QString text = OutcomeStart(stResult.nOutcome);
    if (stResult.nOutcome == ForceIpDone) {
        if (req.bDhcp)
            text += QStringLiteral(": the camera is back on DHCP and takes an address itself.");
        else
            text += QStringLiteral(": the camera answers at %1 (after %2 ms)%3.")
                        .arg(Ipv4WithMaskText(req.nIp, req.nNetmask))
                        .arg(stResult.nWaitedMs)
                        .arg(req.bPersistent ? QStringLiteral(", kept after restart") : QStringLiteral(", until it restarts"));
        text += QStringLiteral(" The list shows it after the next cycle.");
        // After an address was set, setRecord watches for it in the list. With DHCP the coming
        // address is unknown, so there is nothing to watch for.
        m_bAwaitListing = !req.bDhcp;
        m_nFixedIp = req.nIp;
        // Address 0 tells the receiver that the camera went back to DHCP.
        emit addressFixed(m_dev.nDeviceID, req.bDhcp ? 0u : req.nIp);
    } else {
        text += QStringLiteral(": %1").arg(stResult.strReason.isEmpty() ? QStringLiteral("no reason given.")
                                                                        : FullStop(stResult.strReason));
        // A reason such as "silent for 5000 ms" already holds the time; the wait is added just
        // when " ms" does not occur in the reason.
        if (stResult.nOutcome == ForceIpNoAnswer && !stResult.strReason.contains(QStringLiteral(" ms")))
            text += QStringLiteral(" (waited %1 ms)").arg(stResult.nWaitedMs);
    }
    m_strOutcome = text;
    UpdateState();
}

void QFixAddressDialog::setRecord(const StructDeviceInfo& dev)
{
    if (dev.nDeviceID != m_dev.nDeviceID)
        return;
    // From here on problem() and request() judge by the new access status, so the verdict on
    // unchanged fields can differ after this call.
    m_dev = dev;
    m_pInUse->setVisible(InUse(m_dev));
    // While the list still shows the old address the flag stays set and the next record is
    // compared again. On a match it is cleared, so the sentence is added once and not with each
    // cycle.
    if (m_bAwaitListing && dev.stDevInfo.SpecialInfo.stGigEInfo.nCurrentIp == m_nFixedIp) {
        m_bAwaitListing = false;
        m_strOutcome += QStringLiteral(" Now listed at %1: %2.")
                            .arg(Ipv4Text(m_nFixedIp), AccessStatusText(dev.nAccessStatus));
    }
    ShowHeading();
    UpdateState();
}

void QFixAddressDialog::setPicture(const QVector<StructNetWork>& vecNetWorks, const QVector<StructDeviceInfo>& vecCameras)
{
    m_vecNetWorks = vecNetWorks;
    m_vecCameras = vecCameras;
    // The same fields can pass or fail against a new picture, so the button and the message are
    // worked out again.
    UpdateState();
}

void QFixAddressDialog::OnApply()
{
    // Return reaches here too (the default button): never while a request is out, never
    // with fields that do not make a request.
    if (m_bBusy || !problem().isEmpty())
        return;
    // Taken after the check, so what is sent is what problem() has just accepted.
    const StructForceIpRequest stRequest = request();
    // Set before the emit: showResult drops a result when the dialog is not busy, and a directly
    // connected receiver may answer within the emit.
    m_bBusy = true;
    // A listing still awaited from an earlier request would otherwise add its sentence to this
    // request's outcome.
    m_bAwaitListing = false;
    m_strOutcome.clear();
    UpdateState();
    emit forceIpRequested(m_dev.nDeviceID, stRequest);
}

// The one place where the flags and the fields become enabled widgets and a message. Code that
// changes m_bBusy, m_bProposalAwaited, m_strOutcome, the record or the picture has to call it
// afterwards, or the button and the text stay out of date.
void QFixAddressDialog::UpdateState()
{
    const bool bDhcp = m_pDhcp->isChecked();
    // The list type is spelled out because line edits and check boxes have different pointer types
    // and no common one would be deduced. With DHCP ticked these inputs have no effect in
    // request(), so they are greyed out.
    for (QWidget* pField : std::initializer_list<QWidget*>{m_pAddress, m_pMask, m_pGateway, m_pKeep, m_pOutside})
        pField->setEnabled(!m_bBusy && !bDhcp);
    m_pDhcp->setEnabled(!m_bBusy);
    m_pInUse->setEnabled(!m_bBusy);
    m_pProgress->setVisible(m_bBusy);
    const QString strProblem = problem();
    m_pApply->setEnabled(!m_bBusy && strProblem.isEmpty());

    QString text;
    // The first case that holds gives the message: a request under way, then the last outcome,
    // then the wait for a proposal, then the problem of the fields.
    if (m_bBusy) {
        text = bDhcp ? QStringLiteral("Handing the camera back to DHCP through %1 ...").arg(HostInterfaceText(m_dev))
                     : QStringLiteral("Setting %1 through %2 and waiting for the camera to answer there ...")
                           .arg(m_pAddress->text().trimmed(), HostInterfaceText(m_dev));
    } else if (!m_strOutcome.isEmpty()) {
        // The outcome outlives changes to the fields. Fields the user never edited add no
        // complaint under it, for example after a failed proposal that left the address empty.
        text = m_strOutcome;
        // A changed field says what is wrong with it under the last outcome.
        if (!strProblem.isEmpty() && (m_bAddressEdited || m_bMaskEdited || m_bGatewayEdited))
            text += QLatin1Char('\n') + strProblem;
    } else if (m_bProposalAwaited && m_pAddress->text().trimmed().isEmpty()) {
        text = QStringLiteral("Looking for a free address in the subnet of %1 ...").arg(HostInterfaceText(m_dev));
    } else if (!m_pAddress->text().trimmed().isEmpty() || bDhcp || InUse(m_dev)) {
        // With an empty address nobody has asked for anything yet, so the message stays empty and
        // just the button is disabled. DHCP and a camera in use are the exceptions: there the
        // problem is shown at once.
        text = strProblem;
    }
    m_pMessage->setText(text);
}

void QFixAddressDialog::ShowHeading()
{
    // The GigE part is read without asking for the layer type, so the dialog must be given a GigE
    // camera's record, as create makes sure of.
    const MV_GIGE_DEVICE_INFO& gige = m_dev.stDevInfo.SpecialInfo.stGigEInfo;
    const QString name = DisplayName(m_dev);
    const QString host = HostInterfaceText(m_dev);
    // The camera's texts are filled in by one arg() call, so a "%" and digit in its name is shown
    // as it is and not replaced by a later value.
    QString text = QStringLiteral("Camera %1 \"%2\" (%3, %4) at %5, %6.")
                       .arg(m_dev.nDeviceID)
                       .arg(name, SerialNumber(m_dev), CameraMacText(m_dev),
                            Ipv4WithMaskText(gige.nCurrentIp, gige.nCurrentSubNetMask),
                            AccessStatusText(m_dev.nAccessStatus));
    // Without a host interface text the second sentence is left out, rather than shown with an
    // empty name.
    if (!host.isEmpty())
        text += QStringLiteral(" Reached through %1 (%2).")
                    .arg(host, Ipv4WithMaskText(m_dev.stHostNetInfo.nHostIp, m_dev.stHostNetInfo.nHostMask));
    m_pHeading->setText(text);
}
