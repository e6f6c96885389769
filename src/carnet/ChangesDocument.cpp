/*
 * Reads the XML of certificate changes and offers the database steps that carry it out: deleting
 * old carnets and rewriting the number, status and language of changed ones. ParseChangesDocument
 * only builds a TChangesDocument; CheckCleanDay, CleanDays and CleanDay serve its clean date,
 * ExecCertificateChange a single change. Nothing here opens a transaction or runs these steps in
 * sequence; both are left to the caller. The language name, the last change id and the list
 * refresh go through the global DM.
 */
#include "carnet/ChangesDocument.h"

#include "carnet/DataModuleCarnet.h"
#include "globals/VntUtils.h"
#include "globals/ZrDateTime.h"
#include "platform/Exception.h"
#include "platform/SqlConnection.h"
#include "platform/XmlDepth.h"

#include <QDate>
#include <QDomDocument>
#include <QDomElement>
#include <QRegularExpression>

#include <climits>

namespace {

const QString kCommonUser = QStringLiteral("COMMON_USER");
const QString kLastChange = QStringLiteral("lastChange");
const QString kUpdateSql = QStringLiteral(
    "update Ccod SET  STATUS = :newSTATUS, rFullNum = :newrFullNum, GNumber = :GNumber, G = :G, "
    "Language = :newLanguage, gLanguage = :gLanguage where (guid = :guid)");

qint64 toInteger(const QString &text, qint64 low = LLONG_MIN, qint64 high = LLONG_MAX)
{
    // Bounds are checked on the 64-bit value, so callers can cast to int without losing digits:
    // 3000000000 with the int limits raises instead of wrapping.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < low || value > high)
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

QString requiredAttribute(const QDomElement &element, const QString &name)
{
    if (!element.hasAttribute(name))
        throw platform::Exception(QStringLiteral("Нет атрибута %1 у элемента %2").arg(name, element.tagName()));
    return element.attribute(name);
}

qint64 documentDay(const QString &text)
{
    const std::optional<QDate> date = DocumentDate(text);
    if (!date)
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return qint64(DateToDayNumber(*date));
}

void readChange(const QDomElement &e, TCertificateChange &change)
{
    change.status = int(toInteger(requiredAttribute(e, QStringLiteral("newStatus")), INT_MIN, INT_MAX));
    change.referenceNo = requiredAttribute(e, QStringLiteral("newReferenceNo"));
    // "RU/<chamber>/<year>/<serial>": G is the third field, GNumber the text after the last "/".
    const QStringList fields = change.referenceNo.split(QLatin1Char('/'));
    // "RU/123/24/0007" gives four fields, g 24 and gNumber 7. The split keeps empty parts, so
    // "RU/123//0007" passes this count and raises at the conversion of g.
    if (fields.size() < 4)
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid reference number").arg(change.referenceNo));
    change.g = int(toInteger(fields[2], INT_MIN, INT_MAX));
    change.gNumber = int(toInteger(fields.last(), INT_MIN, INT_MAX));
    change.language = int(toInteger(requiredAttribute(e, QStringLiteral("newLanguage")), INT_MIN, INT_MAX));
    QString guid = requiredAttribute(e, QStringLiteral("guid"));
    while (guid.endsWith(QLatin1Char(' ')))
        guid.chop(1);
    change.guid = guid;
}

platform::Params dayParam(qint64 day)
{
    platform::Params params;
    params.add(QStringLiteral("day"), platform::ParamType::Integer).setAsInteger(day);
    return params;
}

} // namespace

// Takes the first three words between dots and spaces as day, month and year and ignores the rest:
// "05.03.2024 10:15" is 5 March 2024. A missing word reads as empty text and fails the conversion,
// so "05.03" gives nullopt, as does "31.02.2024".
std::optional<QDate> DocumentDate(const QString &text)
{
    const QStringList words = text.split(QRegularExpression(QStringLiteral("[. ]")), Qt::SkipEmptyParts);
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        parts[i] = words.value(i).toInt(&ok);
        if (!ok || parts[i] < 0 || parts[i] > 65535)
            return std::nullopt;
    }
    const QDate date(parts[2], parts[1], parts[0]);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

TChangesDocument ParseChangesDocument(const QByteArray &xml, bool strict)
{
    const QDomDocument document = platform::parseXml(xml, QStringLiteral("changes.xml"));
    const QDomElement root = document.documentElement();
    TChangesDocument result;

    const QDomElement clean = root.firstChildElement(QStringLiteral("clean"));
    // This stands outside the per-change try, so a missing or unreadable clean date raises even
    // when strict is false.
    if (!clean.isNull()) {
        result.hasClean = true;
        result.cleanDay = documentDay(requiredAttribute(clean, QStringLiteral("date")));
    }

    const QDomElement changes = root.firstChildElement(QStringLiteral("changes"));
    for (QDomElement e = changes.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        if (e.tagName() != QLatin1String("certificate-change"))
            continue;
        TCertificateChange change;
        try {
            // The id is read first and marked valid at once, so a change that fails at a later
            // attribute still carries its id.
            change.idValid = false;
            change.id = toInteger(requiredAttribute(e, QStringLiteral("id")));
            change.idValid = true;
            readChange(e, change);
        } catch (const std::exception &fault) {
            // Without strict a faulty change stays in the list with error set and only the fields
            // read before the fault, so error must be looked at before the change is applied.
            if (strict)
                throw;
            change.error = platform::errorMessage(fault);
        }
        result.changes.append(change);
    }
    return result;
}

void CheckCleanDay(qint64 cleanDay)
{
    // Tomorrow is allowed because the deletion takes days before the clean day: with tomorrow's
    // date the carnets up to today go, except those of status 6.
    const qint64 tomorrow = qint64(DateToDayNumber(QDate::currentDate())) + 1;
    if (cleanDay > tomorrow)
        throw platform::Exception(QStringLiteral("Дата очистки %1 позже завтрашнего дня: очистка не выполняется")
                                      .arg(DayNumberToDate(quint32(cleanDay)).toString(QStringLiteral("dd.MM.yyyy"))));
}

QList<qint64> CleanDays(platform::SqlConnection &db, qint64 cleanDay)
{
    // The days come oldest first, each once, in the form CleanDay takes; a day with only status 6
    // carnets is not listed.
    QSqlQuery query = db.exec(
        QStringLiteral("select distinct LastDate from Ccod where LastDate < :day and STATUS <> 6 order by LastDate"),
        dayParam(cleanDay));
    QList<qint64> days;
    while (query.next())
        days.append(query.value(0).toLongLong());
    return days;
}

void CleanDay(platform::SqlConnection &db, qint64 day)
{
    // Gcod goes first because its rows are found through the Ccod rows the second statement
    // removes. Both conditions must stay the same, or rows of one table would lose their partners
    // in the other.
    db.exec(QStringLiteral("delete from Gcod where idC in (select id from Ccod where LastDate = :day and STATUS <> 6)"),
            dayParam(day));
    db.exec(QStringLiteral("delete from Ccod where LastDate = :day and STATUS <> 6"), dayParam(day));
}

void ExecCertificateChange(platform::SqlConnection &db, const TCertificateChange &change, const QString &languageName)
{
    platform::Params params;
    params.add(QStringLiteral("newSTATUS"), platform::ParamType::Integer).setAsInteger(change.status);
    params.add(QStringLiteral("newrFullNum"), platform::ParamType::Text).setValue(change.referenceNo);
    params.add(QStringLiteral("GNumber"), platform::ParamType::Integer).setAsInteger(change.gNumber);
    params.add(QStringLiteral("G"), platform::ParamType::Integer).setAsInteger(change.g);
    params.add(QStringLiteral("newLanguage"), platform::ParamType::Integer).setAsInteger(change.language);
    params.add(QStringLiteral("gLanguage"), platform::ParamType::Text).setValue(languageName);
    params.add(QStringLiteral("guid"), platform::ParamType::Text).setValue(change.guid);
    try {
        db.exec(kUpdateSql, params);
    } catch (const std::exception &e) {
        throw platform::Exception(platform::errorMessage(e) + QLatin1Char(' ') + kUpdateSql);
    }
}

QString LanguageNameOf(int langId)
{
    platform::ClientDataSet &langs = DM->cdsLangs;
    if (!langs.isActive())
        return QString();
    // Locating moves the cursor of a dataset shared through DM, so the place is saved here and
    // restored below, whether or not the language was found.
    const auto bookmark = langs.bookmark();
    QString name;
    if (LocateByKeys(langs, "LangId", langId, 0))
        name = langs.value(QStringLiteral("Language")).toString();
    if (bookmark && langs.bookmarkValid(bookmark))
        langs.gotoBookmark(bookmark);
    return name;
}

qint64 ReadLastChange()
{
    bool ok = false;
    const qint64 value = DM->ReadOption(kCommonUser, kLastChange).trimmed().toLongLong(&ok);
    return ok ? value : 0;
}

void PutLastChange(qint64 id)
{
    DM->PutOption(kCommonUser, kLastChange, QString::number(id));
}

void RefreshCarnetLists()
{
    // The carnet list is reopened and put on its first row before ASQG gets its id parameter from
    // that row; set earlier, the parameter would hold the id of the row that was current before.
    DM->ASQC.close();
    DM->ASQC.open();
    DM->ASQC.first();
    DM->ASQG.close();
    DM->ASQG.params().paramByName(QStringLiteral("id")).setValue(DM->ASQC.value(QStringLiteral("id")));
    DM->ASQG.open();
    DM->ASQG.refresh();
}
