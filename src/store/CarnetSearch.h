#pragma once
// The register's search over Ccod: the criteria, the test of one carnet row against them, the
// marks it leaves (pFilter 'FALSE' on every carnet the list filter lets through that does not
// match, in one transaction), the counts it shows and the list statement of its result. Every
// value from outside reaches SQL as a bound parameter; the list filter's column name is checked
// against the columns of Ccod. Rich-text columns are compared as their plain text, which the
// caller's conversion gives.
#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

class QSqlRecord;

namespace platform {
class SqlConnection;
}

namespace store {

// What the search dialog's controls hold. A date criterion is active when its date is valid.
struct TSearchCriteria
{
    QString country = QStringLiteral("RU"); // Nc1; "??" for any
    QString chamber;                        // Nc2; empty for any
    QString year = QStringLiteral("??");    // Nc3 with "?" for each digit not entered
    QString number = QStringLiteral("????"); // Nc4 the same
    QDate validFrom, validTo;               // GEndDate range
    QDate issuedFrom, issuedTo;             // IStartDate range
    QString holderName, holderAddress, representative, use, expert;
    int statusIndex = 0; // 0 any status; 1 issued, 2 returned, 3 overdue, 4 project
    QStringList goods;   // the goods grid's rows (empty rows allowed)
};

// The counts a search shows.
struct TSearchCounts
{
    int all = 0;   // carnets that are no project (within the filter)
    int found = 0; // carnets marked 'TRUE' (within the filter)
};

// The plain text of a rich-text value.
using PlainTextOf = std::function<QString(const QByteArray &rtf)>;

// The STATUS of a status choice; -1 for index 0 (any status).
int SearchStatusCode(int statusIndex);

// Applies the criteria to one carnet row of Ccod; goodsText gives the carnet's goods texts joined
// (asked only when a goods row is entered).
bool SearchMatches(const TSearchCriteria &criteria, const QSqlRecord &carnet, const PlainTextOf &plainText,
                   const std::function<QString()> &goodsText);

// Marks every carnet the filter (field = value, or none when field is empty) lets through and
// that does not match. Returns how many it marked. afterRow runs after each carnet the matcher
// looks at (to let the message queue run); carnets outside the date criteria are marked without
// it. Raises on a database failure or a filter field that is no column.
int MarkSearchResult(platform::SqlConnection &db, const TSearchCriteria &criteria, const QString &filterField,
                     const QVariant &filterValue, const PlainTextOf &plainText,
                     const std::function<void()> &afterRow = {});
// The counts within the filter; a count that cannot be read is 0.
TSearchCounts CountSearchResult(platform::SqlConnection &db, const QString &filterField, const QVariant &filterValue);

// The list statement of a search result: "select * from Ccod where pFilter = 'TRUE' order by
// LastDate desc".
QString SearchResultListSql();

} // namespace store
