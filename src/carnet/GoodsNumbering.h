#pragma once
// The goods check run before a carnet is issued, over the carnet's goods rows: the store's
// goods rules at the issue stage. Kept apart from the register so it can be checked without any
// window.
#include "store/GoodsRow.h"
#include "store/GoodsRules.h"

#include <QList>
#include <QSet>
#include <QString>

namespace platform {
class ClientDataSet;
}

// The error lines of the rows, in row order, each ended by "\r\n"; empty when the rows pass.
// countryCodes are the dictionary's codes in upper case.
QString CheckGoodsNumbering(const QList<store::GoodsCheckRow> &rows, const QSet<QString> &countryCodes);

// The rows of a carnet's goods in their order, and the codes of the country dictionary.
QList<store::GoodsCheckRow> GoodsCheckRows(const QList<store::GoodsRow> &goods);
QSet<QString> CountryCodes(platform::ClientDataSet &countries);
