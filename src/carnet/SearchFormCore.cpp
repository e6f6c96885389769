// The search's non-GUI part kept with the dialog: the status choices, the count captions and the
// criteria list for the search report and the Word export. The search itself runs in the store.
#include "carnet/SearchForm.h"

#include "globals/DayNumbers.h"
#include "platform/ClientDataSet.h"

// Built once, on the first call. The position of a text is its statusIndex, so the order must
// stay: 0 is "нет данных", 2 "Возвращён", 4 "Проект".
const QStringList &SearchStatusTexts()
{
    static const QStringList texts{QStringLiteral("нет данных"), QStringLiteral("Выдан"), QStringLiteral("Возвращён"),
                                   QStringLiteral("Невозвращённый"), QStringLiteral("Проект")};
    return texts;
}

QString SearchAllCaption(int count)
{
    return QStringLiteral("Всего карнетов: ") + QString::number(count);
}

QString SearchFoundCaption(int count)
{
    return QStringLiteral("Найдено карнетов: ") + QString::number(count);
}

// Rebuilds the list from nothing, so no row of an earlier search remains. Both captions and the
// heading come first with an empty Value, then the criteria in the order tested below. A criterion
// left at its neutral value gives no row; the status is written in every case.
void FillSearchOptions(platform::ClientDataSet &options, const TSearchCriteria &c, const QString &allCaption,
                       const QString &foundCaption)
{
    options.close();
    options.createDataSet();
    auto add = [&options](const QString &name, const QString &value) {
        options.append();
        options.setValue(QStringLiteral("OptionName"), name);
        options.setValue(QStringLiteral("Value"), value);
        options.post();
    };
    auto shortDate = [](const QDate &date) { return DayNumberToShortDate(qint64(DateToDayNumber(date))); };
    add(allCaption, QString());
    add(foundCaption, QString());
    add(QStringLiteral("Список поисковых условий, накладываемых при отборе."), QString());
    // Two question marks mean no year was asked for; a pattern such as "2?" differs from that and
    // is listed as it stands.
    if (c.year != QLatin1String("??"))
        add(QStringLiteral("    Год выдачи"), c.year);
    if (c.number != QLatin1String("????"))
        add(QStringLiteral("    номер"), c.number);
    // The ends of a period are tested separately, so a search with a start date alone gives the
    // "(С)" row alone.
    if (c.validFrom.isValid())
        add(QStringLiteral("    Действителен до (С)"), shortDate(c.validFrom));
    if (c.validTo.isValid())
        add(QStringLiteral("    Действителен до (По)"), shortDate(c.validTo));
    if (c.issuedFrom.isValid())
        add(QStringLiteral("    Дата выдачи (С)"), shortDate(c.issuedFrom));
    if (c.issuedTo.isValid())
        add(QStringLiteral("    Дата выдачи (По)"), shortDate(c.issuedTo));
    const QList<QPair<QString, QString>> memos{{QStringLiteral("    Наименование держателя"), c.holderName},
                                              {QStringLiteral("    Адрес держателя"), c.holderAddress},
                                              {QStringLiteral("    Представитель"), c.representative},
                                              {QStringLiteral("    Предполагаемое использование"), c.use},
                                              {QStringLiteral("    Эксперт"), c.expert}};
    for (const auto &[name, value] : memos)
        if (!value.isEmpty())
            add(name, value);
    // An index outside the list, such as -1 or 5, falls back to the first text.
    add(QStringLiteral("    Статус"), SearchStatusTexts().value(c.statusIndex, SearchStatusTexts().first()));
    // Goods rows "a", "" and "b" give two rows, both named "Товар".
    for (const QString &row : c.goods)
        if (!row.isEmpty())
            add(QStringLiteral("    Товар"), row);
    options.mergeChangeLog();
}
