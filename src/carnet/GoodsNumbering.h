#pragma once
// The goods check run before a carnet is issued, over the register's goods query: the store's
// goods rules at the issue stage. Kept apart from the register so it can be checked without any
// window.
#include "store/GoodsRules.h"

#include <QList>
#include <QSet>
#include <QString>

namespace platform {
class ClientDataSet;
class SqlDataSet;
}

// The error lines of the rows, in row order, each ended by "\r\n"; empty when the rows pass.
// countryCodes are the dictionary's codes in upper case.
QString CheckGoodsNumbering(const QList<store::GoodsCheckRow> &rows, const QSet<QString> &countryCodes);

// The rows of the goods query from its first row, and the codes of the country dictionary (both
// datasets are left on their first row).
QList<store::GoodsCheckRow> GoodsCheckRows(platform::SqlDataSet &goods);
QSet<QString> CountryCodes(platform::ClientDataSet &countries);
