// The details pane's text: every decoded field of a QDeviceTreeModel row as an HTML
// table, camera texts escaped.
#ifndef DEVVIEW_DEVICEDETAILS_H
#define DEVVIEW_DEVICEDETAILS_H

#include <QtCore/QModelIndex>
#include <QtCore/QString>

QString DetailsHtml(const QModelIndex& index);

#endif
