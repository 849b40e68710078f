#pragma once
// The port number of a selector item: its text without the first three characters, read like
// _wtoi (leading blanks, an optional sign, then decimal digits; 0 when there are none).

#include <QStringView>

namespace veltro {

int PortNumberFromItemText(QStringView itemText);

}  // namespace veltro
