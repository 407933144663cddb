#pragma once
// How the host shows a connection: a COM number with the device behind it
// ("COM7 - /dev/ttyUSB0"), so a user can tell which plug it is; every other
// connection text as it is.
#include <QString>

class QTreeWidget;

namespace hostui {

QString PortLabel(const QString& connection);

// Where a row for `connection` goes in a list kept in the order of its ports
// (COM2 before COM10), by the connection text each row keeps under `role` of
// `column`.
int RowPlaceByPort(const QTreeWidget* list, const QString& connection, int column, int role);

}  // namespace hostui
