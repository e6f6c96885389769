#pragma once
// The form of a text the database keeps.
#include <QString>

namespace store {

// The text without the control characters 0 to 8, 11, 12 and 14 to 31 (tab, line feed and
// carriage return stay). Every text the editor writes into the database goes through it.
QString CleanText(const QString &text);

} // namespace store
