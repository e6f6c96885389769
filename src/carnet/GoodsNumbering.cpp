#include "carnet/GoodsNumbering.h"

#include "globals/OstvelWin.h"
#include "platform/ClientDataSet.h"
#include "platform/Exception.h"
#include "platform/NumberText.h"
#include "platform/SqlDataSet.h"

namespace {

const QString kLineEnd = QStringLiteral("\r\n");

qint64 countOf(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return 0;
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    if (ok)
        return n;
    return GoodsStrToInt(value.toString());
}

} // namespace

qint32 GoodsStrToInt(const QString &text)
{
    return platform::toWhole32(text);
}

bool IsDigitsOnly(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString CheckGoodsNumbering(const QList<TGoodsCheckRow> &rows, const QSet<QString> &countryCodes)
{
    QString errors;
    qint64 previousLast = 0;
    for (const TGoodsCheckRow &row : rows) {
        try {
            qint64 first = 0;
            qint64 last = 0;
            if (IsDigitsOnly(row.f1Num)) {
                first = last = GoodsStrToInt(row.f1Num);
            } else {
                const QString separators = QStringLiteral(" -");
                first = GoodsStrToInt(WordNW(row.f1Num, separators, 1));
                last = GoodsStrToInt(WordNW(row.f1Num, separators, 2));
            }
            const qint64 count = last - first + 1;
            if (first != previousLast + 1)
                errors += QStringLiteral("Ошибка нумерации: ") + row.f1Num + kLineEnd;
            // The next row follows on from this one even when this one is out of order.
            previousLast = last;
            if (countOf(row.f3Count) != count)
                errors += QStringLiteral("количество не соответствует нумерации: ") + row.f1Num + kLineEnd;
            QString code = row.f6Country;
            code.remove(QLatin1Char(' '));
            if (!countryCodes.contains(code.toUpper()))
                errors += QStringLiteral("В справочнике стран нет кода ") + code + kLineEnd;
        } catch (const std::exception &e) {
            errors += platform::errorMessage(e) + kLineEnd;
        }
    }
    return errors;
}

QList<TGoodsCheckRow> GoodsCheckRows(platform::SqlDataSet &goods)
{
    QList<TGoodsCheckRow> rows;
    if (!goods.isActive())
        return rows;
    goods.first();
    while (!goods.eof()) {
        rows.append({goods.value(QStringLiteral("f1Num")).toString(), goods.value(QStringLiteral("f3Count")),
                     goods.value(QStringLiteral("f6Country")).toString()});
        goods.next();
    }
    goods.first();
    return rows;
}

QSet<QString> CountryCodes(platform::ClientDataSet &countries)
{
    QSet<QString> codes;
    if (!countries.isActive())
        return codes;
    const int index = countries.fieldIndex(QStringLiteral("code"));
    if (index < 0)
        return codes;
    for (int row = 0; row < countries.recordCount(); ++row)
        codes.insert(countries.valueAt(row, index).toString().trimmed().toUpper());
    return codes;
}
