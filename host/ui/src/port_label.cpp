/*
 * Turns a COM name into its display label, and finds the row where a connection belongs in a list
 * ordered by port, comparing digit runs by value.
 */
#include "hostui/port_label.h"

#include <QRegularExpression>
#include <QTreeWidget>

#include "linkhelp/serial_port_map.h"

namespace hostui {

QString PortLabel(const QString& connection) {
  static const QRegularExpression com("^COM(\\d{1,3})$");
  auto m = com.match(connection);
  if (!m.hasMatch()) return connection;
  uint32_t number = m.captured(1).toUInt();
  // The pattern admits 0 to 999, so COM0 and COM256 get here and come back unchanged.
  if (number < 1 || number > 255) return connection;
  return QString::fromStdString(linkhelp::SerialPortLabel(number));
}

namespace {

// Texts compared with their digit runs as numbers: COM2 before COM10.
int CompareNatural(const QString& a, const QString& b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (a[i].isDigit() && b[j].isDigit()) {
      qsizetype ei = i, ej = j;
      while (ei < a.size() && a[ei].isDigit()) ++ei;
      while (ej < b.size() && b[ej].isDigit()) ++ej;
      // Without leading zeros, the longer run is the larger number.
      QStringView da = QStringView(a).mid(i, ei - i), db = QStringView(b).mid(j, ej - j);
      while (da.size() > 1 && da.front() == u'0') da = da.mid(1);
      while (db.size() > 1 && db.front() == u'0') db = db.mid(1);
      if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
      if (int c = da.compare(db); c != 0) return c;
      i = ei;
      j = ej;
      continue;
    }
    const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  // One text ran out: the shorter sorts first, so "COM1" against "COM1 - x" gives -1, and equal
  // texts give 0.
  return (i < a.size()) - (j < b.size());
}

}  // namespace

// The rows must already be in this order. Equal rows are passed over, so a duplicate lands after
// its twin.
int RowPlaceByPort(const QTreeWidget* list, const QString& connection, int column, int role) {
  int n = list->topLevelItemCount();
  for (int i = 0; i < n; ++i)
    if (CompareNatural(connection, list->topLevelItem(i)->data(column, role).toString()) < 0) return i;
  return n;
}

}  // namespace hostui
