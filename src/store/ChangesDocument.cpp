/*
 * Reads a changes document into checked records and applies them to Ccod and the options table.
 * ParseChangesDocument keeps each change with its own fault, so a caller can apply the good ones
 * and report the rest. For the clean date, CleanDays lists the days to empty and CleanDay empties
 * one of them, which lets the caller choose how many days share a transaction. TChangeStatements
 * holds the prepared queries for a run of changes, and ExecCertificateChange borrows one for a
 * single change.
 */
#include "store/ChangesDocument.h"

#include "globals/DataSetRoutines.h"
#include "globals/DayNumbers.h"
#include "platform/BuildBudget.h"
#include "platform/Exception.h"
#include "platform/FileLimits.h"
#include "platform/SqlConnection.h"
#include "platform/XmlDepth.h"
#include "store/CarnetStatus.h"
#include "store/OptionNames.h"
#include "store/OptionsTable.h"

#include <QDate>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QXmlStreamReader>

#include <climits>

namespace {

// The row is found by guid alone. A guid that no row has updates nothing and raises nothing, since
// run() does not look at the number of rows changed.
const QString kUpdateSql = QStringLiteral(
    "update Ccod SET  STATUS = :newSTATUS, rFullNum = :newrFullNum, GNumber = :GNumber, G = :G, "
    "Language = :newLanguage, gLanguage = :gLanguage where (guid = :guid)");

// Blanks around the number are ignored, empty text is refused. The range is checked on 64 bits
// before the callers narrow to int, so 3000000000 with the INT_MAX limit raises instead of
// wrapping.
qint64 toInteger(const QString &text, qint64 low = LLONG_MIN, qint64 high = LLONG_MAX)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < low || value > high)
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return value;
}

// One element's name and attributes, as the reader gave them.
struct Element
{
    QString name;
    QXmlStreamAttributes attributes;
};

// Only a missing attribute raises; one that is present but empty passes as empty text.
QString requiredAttribute(const Element &element, const QString &name)
{
    if (!element.attributes.hasAttribute(name))
        throw platform::Exception(QStringLiteral("Нет атрибута %1 у элемента %2").arg(name, element.name));
    return element.attributes.value(name).toString();
}

qint64 documentDay(const QString &text)
{
    const std::optional<QDate> date = DocumentDate(text);
    if (!date)
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid date").arg(text));
    return qint64(DateToDayNumber(*date));
}

// Fills the change field by field and raises at the first fault, so the fields after it keep their
// defaults. The caller turns the exception into change.error.
void readChange(const Element &e, TCertificateChange &change)
{
    change.status = int(toInteger(requiredAttribute(e, QStringLiteral("newStatus")), INT_MIN, INT_MAX));
    change.referenceNo = requiredAttribute(e, QStringLiteral("newReferenceNo"));
    // "RU/<chamber>/<year>/<serial>": G is the third field, GNumber the text after the last "/".
    const QStringList fields = change.referenceNo.split(QLatin1Char('/'));
    // Empty fields count, so "RU//24/5" passes this check; with fewer than four, fields[2] might
    // not exist.
    if (fields.size() < 4)
        throw platform::EConvertError(QStringLiteral("'%1' is not a valid reference number").arg(change.referenceNo));
    // "RU/77/24/00123" gives g 24 and gNumber 123. With more than four fields the last one still
    // gives gNumber.
    change.g = int(toInteger(fields[2], INT_MIN, INT_MAX));
    change.gNumber = int(toInteger(fields.last(), INT_MIN, INT_MAX));
    change.language = int(toInteger(requiredAttribute(e, QStringLiteral("newLanguage")), INT_MIN, INT_MAX));
    QString guid = requiredAttribute(e, QStringLiteral("guid"));
    // Only blanks at the end go; leading ones stay part of the key that kUpdateSql compares.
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

// Empty pieces are skipped, so "5. 3.2024" reads as 5, 3, 2024. A missing word comes back from
// value() as empty text and fails the conversion. Words after the third are not looked at.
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
    // QDate takes year, month, day, hence the reversed order. It also rejects what the range check
    // lets through, such as 31.02.2024 or month 13.
    const QDate date(parts[2], parts[1], parts[0]);
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// Depth counts the open elements: the root is 1, clean and changes are 2, certificate-change is 3.
// The root's name is not checked, only the first clean and the first changes element count, and
// other elements are passed over.
TChangesDocument ParseChangesDocument(const QByteArray &xml, bool strict)
{
    const QString what = QStringLiteral("changes.xml");
    if (xml.size() > kMaxChangesDocument)
        throw platform::Exception(what + QStringLiteral(": ")
                                  + platform::sizeLimit::tooLargeText(QStringLiteral("Документ изменений"),
                                                                      kMaxChangesDocument));
    // One pass of a stream reader: the document's size bounds what is kept, not a tree of it.
    // Faults are told in the order a whole-document read would find them: the XML itself first,
    // then the clean date, then the first faulty change.
    QXmlStreamReader reader(xml);
    // Names are then compared as written, prefix included, and an undeclared prefix is no error.
    reader.setNamespaceProcessing(false);
    TChangesDocument result;
    platform::BuildBudget budget(what, platform::buildLimit::kChanges);
    std::optional<Element> clean;
    QString firstChangeFault;
    int depth = 0;
    bool seenClean = false;
    bool seenChanges = false;
    bool inChanges = false; // inside the first changes element, at its children's level
    qint64 tooDeepLine = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement) {
            // Depth still counts the element being closed here, so 2 means the changes element
            // itself ends, not one of its children.
            if (depth == 2 && inChanges)
                inChanges = false;
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        if (++depth > platform::kMaxXmlDepth) {
            // Leaving the loop this way sets no error in the reader, so this line number is the
            // only sign of it. Lines count from 1, which leaves 0 free to mean "not too deep".
            tooDeepLine = reader.lineNumber();
            break;
        }
        if (depth == 2) {
            const QStringView name = reader.qualifiedName();
            if (name == QLatin1String("clean") && !seenClean) {
                seenClean = true;
                // The name is copied because the view points into the reader's own data, which the
                // next readNext() may replace.
                clean = Element{name.toString(), reader.attributes()};
            } else if (name == QLatin1String("changes") && !seenChanges) {
                seenChanges = true;
                inChanges = true;
            }
        } else if (depth == 3 && inChanges && reader.qualifiedName() == QLatin1String("certificate-change")) {
            const Element e{reader.qualifiedName().toString(), reader.attributes()};
            TCertificateChange change;
            try {
                // The field starts as true, so it is lowered before the first call that can raise.
                // A fault in the id leaves it false; a later fault in readChange leaves the id
                // usable.
                change.idValid = false;
                change.id = toInteger(requiredAttribute(e, QStringLiteral("id")));
                change.idValid = true;
                readChange(e, change);
            } catch (const std::exception &fault) {
                change.error = platform::errorMessage(fault);
                // Reading goes on even when strict, because an XML error further down has to be
                // reported before this fault.
                if (firstChangeFault.isEmpty())
                    firstChangeFault = change.error;
            }
            // The change and its texts; a change with a fault keeps its message, longer than its element.
            budget.keep(change.referenceNo.size() + change.guid.size() + change.error.size(), 4);
            result.changes.append(change);
        }
    }
    if (tooDeepLine != 0 || reader.hasError()) {
        const QString error = tooDeepLine != 0 ? platform::xmlDepthError(xml) : reader.errorString();
        const qint64 line = tooDeepLine != 0 ? tooDeepLine : reader.lineNumber();
        const qint64 column = tooDeepLine != 0 ? 0 : reader.columnNumber();
        throw platform::Exception(what + QStringLiteral(": ")
                                  + QStringLiteral("%1 (строка %2, столбец %3)").arg(error).arg(line).arg(column));
    }
    if (clean) {
        result.hasClean = true;
        result.cleanDay = documentDay(requiredAttribute(*clean, QStringLiteral("date")));
    }
    if (strict && !firstChangeFault.isEmpty())
        throw platform::Exception(firstChangeFault);
    return result;
}

// With today as day 45000, 45001 is accepted and 45002 refused. Today comes from the local clock.
// CheckCleanDay takes any text returned here as a refusal.
QString CleanDayRefusal(qint64 cleanDay)
{
    const qint64 tomorrow = qint64(DateToDayNumber(QDate::currentDate())) + 1;
    if (cleanDay <= tomorrow)
        return QString();
    return QStringLiteral("Дата очистки %1 позже завтрашнего дня: очистка не выполняется")
        .arg(DayNumberToDate(quint32(cleanDay)).toString(QStringLiteral("dd.MM.yyyy")));
}

void CheckCleanDay(qint64 cleanDay)
{
    const QString refusal = CleanDayRefusal(cleanDay);
    if (!refusal.isEmpty())
        throw platform::Exception(refusal);
}

// The clean day itself is not included. The STATUS condition is the same as in CleanDay, so a
// listed day has rows to delete; a row whose STATUS is NULL fails the comparison and is neither
// listed nor deleted.
QList<qint64> CleanDays(platform::SqlConnection &db, qint64 cleanDay)
{
    QSqlQuery query = db.exec(
        QStringLiteral("select distinct LastDate from Ccod where LastDate < :day and STATUS <> %1 order by LastDate")
            .arg(store::csProject),
        dayParam(cleanDay));
    QList<qint64> days;
    while (query.next())
        days.append(query.value(0).toLongLong());
    return days;
}

void CleanDay(platform::SqlConnection &db, qint64 day)
{
    // The goods go first: they are found through their Ccod rows, and once those were deleted the
    // subquery would find nothing and the goods would stay behind.
    db.exec(QStringLiteral("delete from Gcod where idC in (select id from Ccod where LastDate = :day and STATUS <> %1)")
                .arg(store::csProject),
            dayParam(day));
    db.exec(QStringLiteral("delete from Ccod where LastDate = :day and STATUS <> %1").arg(store::csProject), dayParam(day));
}

// Prepares all three statements for one update, so a loop over many changes should hold a
// TChangeStatements instead.
void ExecCertificateChange(platform::SqlConnection &db, const TCertificateChange &change, const QString &languageName)
{
    TChangeStatements(db).Exec(change, languageName);
}

struct TChangeStatements::Queries
{
    QSqlQuery update;
    QSqlQuery deleteOption;
    QSqlQuery insertOption;
};

namespace {

void prepare(QSqlQuery &query, const QString &sql)
{
    if (!query.prepare(sql))
        throw platform::EDatabaseError(query.lastError().text() + QLatin1Char(' ') + sql);
}

// The driver's text (the statement when it has none), followed by the statement when asked.
void run(QSqlQuery &query, const QString &sql, bool withStatement)
{
    if (!query.exec()) {
        QString text = query.lastError().text().trimmed();
        if (text.isEmpty())
            text = sql;
        throw platform::EDatabaseError(withStatement ? text + QLatin1Char(' ') + sql : text);
    }
    // Releases the executed statement so that the prepared query can be bound and run again.
    query.finish();
}

using store::kDeleteOptionSql;
using store::kInsertOptionSql;

} // namespace

TChangeStatements::TChangeStatements(platform::SqlConnection &db)
{
    if (!db.isConnected())
        throw platform::EDatabaseError(QStringLiteral("Database is not connected"));
    queries_ = new Queries{QSqlQuery(db.database()), QSqlQuery(db.database()), QSqlQuery(db.database())};
    try {
        prepare(queries_->update, kUpdateSql);
        prepare(queries_->deleteOption, kDeleteOptionSql);
        prepare(queries_->insertOption, kInsertOptionSql);
    } catch (...) {
        // The destructor does not run for an object whose constructor raised, so the queries are
        // freed here.
        delete queries_;
        throw;
    }
}

TChangeStatements::~TChangeStatements()
{
    delete queries_;
}

// Binds all seven placeholders on every call, so no value of the previous change is carried over.
void TChangeStatements::Exec(const TCertificateChange &change, const QString &languageName)
{
    QSqlQuery &q = queries_->update;
    q.bindValue(QStringLiteral(":newSTATUS"), change.status);
    q.bindValue(QStringLiteral(":newrFullNum"), change.referenceNo);
    q.bindValue(QStringLiteral(":GNumber"), change.gNumber);
    q.bindValue(QStringLiteral(":G"), change.g);
    q.bindValue(QStringLiteral(":newLanguage"), change.language);
    q.bindValue(QStringLiteral(":gLanguage"), languageName);
    q.bindValue(QStringLiteral(":guid"), change.guid);
    run(q, kUpdateSql, true);
}

// Deleting before inserting leaves one row whether or not there was one before. Both steps need
// the same transaction, or a failed insert would lose the old value. The id is stored as decimal
// text.
void TChangeStatements::PutLastChange(qint64 id)
{
    const QByteArray user = store::OptionBytes(store::kCommonUser);
    const QByteArray name = store::OptionBytes(store::kOptionLastChange);
    queries_->deleteOption.bindValue(QStringLiteral(":UserName"), user);
    queries_->deleteOption.bindValue(QStringLiteral(":ParamName"), name);
    run(queries_->deleteOption, kDeleteOptionSql, false);
    queries_->insertOption.bindValue(QStringLiteral(":UserName"), user);
    queries_->insertOption.bindValue(QStringLiteral(":ParamName"), name);
    queries_->insertOption.bindValue(QStringLiteral(":Value"), store::OptionBytes(QString::number(id)));
    run(queries_->insertOption, kInsertOptionSql, false);
}
