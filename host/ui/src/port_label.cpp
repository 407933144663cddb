#include "hostui/port_label.h"

#include <QCollator>
#include <QRegularExpression>
#include <QTreeWidget>

#include "linkhelp/serial_port_map.h"

namespace hostui {

QString PortLabel(const QString& connection) {
  static const QRegularExpression com("^COM(\\d{1,3})$");
  auto m = com.match(connection);
  if (!m.hasMatch()) return connection;
  uint32_t number = m.captured(1).toUInt();
  if (number < 1 || number > 255) return connection;
  return QString::fromStdString(linkhelp::SerialPortLabel(number));
}

int RowPlaceByPort(const QTreeWidget* list, const QString& connection, int column, int role) {
  QCollator order;
  order.setNumericMode(true);
  order.setCaseSensitivity(Qt::CaseInsensitive);
  int n = list->topLevelItemCount();
  for (int i = 0; i < n; ++i)
    if (order.compare(connection, list->topLevelItem(i)->data(column, role).toString()) < 0) return i;
  return n;
}

}  // namespace hostui
