#include "DevViewWindow.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QTextBrowser>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QTreeView>

#include <DeviceEnumMng/DeviceEnumMng.h>
#include <DeviceEnumMng/QDeviceTreeModel.h>

#include "DeviceDetails.h"
#include "StatusIcons.h"

DevViewWindow::DevViewWindow(QDeviceEnumMng* pMng, QWidget* pParent)
    : QMainWindow(pParent)
    , m_pMng(pMng)
    , m_pModel(new QDeviceTreeModel(pMng, this))
    , m_pTree(new QTreeView)
    , m_pDetails(new QTextBrowser)
    , m_pInterval(new QSpinBox)
    , m_pOnChange(new QCheckBox(QStringLiteral("and on change")))
    , m_pSummary(new QLabel)
{
    setWindowTitle(QStringLiteral("devview: cameras and interfaces"));

    m_pTree->setModel(m_pModel);
    m_pTree->setItemDelegate(new StatusIconDelegate(m_pTree));
    m_pTree->setUniformRowHeights(true);
    m_pTree->setAlternatingRowColors(true);
    m_pTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pTree->header()->setStretchLastSection(true);
    m_pDetails->setOpenLinks(false);

    auto* pSplitter = new QSplitter(Qt::Horizontal);
    pSplitter->addWidget(m_pTree);
    pSplitter->addWidget(m_pDetails);
    pSplitter->setStretchFactor(0, 1);
    pSplitter->setStretchFactor(1, 0);
    pSplitter->setSizes({1150, 390});
    setCentralWidget(pSplitter);

    auto* pBar = addToolBar(QStringLiteral("Refresh"));
    pBar->setMovable(false);
    pBar->addWidget(new QLabel(QStringLiteral(" Refresh every ")));
    m_pInterval->setRange(0, 600000);
    m_pInterval->setSingleStep(500);
    m_pInterval->setSuffix(QStringLiteral(" ms"));
    m_pInterval->setSpecialValueText(QStringLiteral("never"));
    pBar->addWidget(m_pInterval);
    m_pOnChange->setObjectName(QStringLiteral("refreshOnChange"));
    m_pOnChange->setToolTip(QStringLiteral("Also refresh within 100 ms of a USB camera plugged or unplugged, "
                                           "or a link or address change; the interval stays as a fallback"));
    m_pOnChange->setChecked(m_pModel->refreshOnChange());
    pBar->addWidget(m_pOnChange);
    auto* pRefresh = new QPushButton(QStringLiteral("Refresh now"));
    pBar->addWidget(pRefresh);
    statusBar()->addWidget(m_pSummary);
    m_pSummary->setText(QStringLiteral("No cycle yet"));

    connect(m_pInterval, QOverload<int>::of(&QSpinBox::valueChanged), m_pModel, &QDeviceTreeModel::setRefreshInterval);
    connect(m_pOnChange, &QCheckBox::toggled, m_pModel, &QDeviceTreeModel::setRefreshOnChange);
    connect(pRefresh, &QPushButton::clicked, this, [this] { m_pMng->Refresh(); });
    connect(m_pModel, &QDeviceTreeModel::cycleEnded, this, &DevViewWindow::OnCycleEnded);
    // New rows show expanded; the details follow the selection and its updates.
    connect(m_pModel, &QAbstractItemModel::rowsInserted, m_pTree, &QTreeView::expandAll);
    connect(m_pModel, &QAbstractItemModel::rowsMoved, m_pTree, &QTreeView::expandAll);
    connect(m_pTree->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &DevViewWindow::ShowDetails);
    connect(m_pModel, &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& topLeft) {
        if (topLeft.siblingAtColumn(0) == m_pTree->currentIndex().siblingAtColumn(0))
            ShowDetails();
    });
    ShowDetails();
    resize(1540, 520);
}

void DevViewWindow::SetRefreshInterval(int nMs)
{
    m_pInterval->setValue(nMs);
    m_pModel->setRefreshInterval(nMs);
}

void DevViewWindow::SetRefreshOnChange(bool bOn)
{
    m_pOnChange->setChecked(bOn);
    m_pModel->setRefreshOnChange(bOn);
}

QString DevViewWindow::DetailsText() const
{
    return m_pDetails->toPlainText();
}

void DevViewWindow::OnCycleEnded()
{
    ++m_nCycles;
    m_pSummary->setText(QStringLiteral("Cycle %1: %2 interfaces, %3 cameras")
                            .arg(m_nCycles).arg(m_pModel->interfaceCount()).arg(m_pModel->cameraCount()));
    if (m_nCycles == 1) {
        m_pTree->expandAll();
        for (int c = 0; c < QDeviceTreeModel::ColumnCount; ++c)
            m_pTree->resizeColumnToContents(c);
    }
}

void DevViewWindow::ShowDetails()
{
    m_pDetails->setHtml(DetailsHtml(m_pTree->currentIndex()));
}
