#pragma once
// What the register lists: the order (a column of Ccod and its direction), only one user's
// carnets or everyone's, every carnet or only those the last search found. Kept as these values,
// never as statement text: the statement is built from them, the column checked against Ccod's
// columns and the user's name bound.
#include "platform/QueryParams.h"

#include <QString>

#include <optional>

namespace store {

struct CarnetListQuery
{
    QString column = QStringLiteral("LastDate");
    bool descending = true;
    // Only the carnets this user issued (UserNameStart); everyone's when empty.
    std::optional<QString> mineOnlyUser;
    // Only the carnets the last search left marked as found (pFilter 'TRUE').
    bool searchOnly = false;

    bool operator==(const CarnetListQuery &) const = default;

    // Newest change first over every carnet (whoever's they are).
    bool isDefaultOrder() const;
    // The order after a click on the column's title: ascending, or descending when the list is
    // already ascending by that column; the rest stays. Raises platform::Exception for a name that
    // is no column of the list.
    CarnetListQuery sortedBy(const QString &name) const;
    // The list's order back to the newest change first over every carnet; the user choice stays.
    CarnetListQuery defaultOrder() const;

    // "select * from Ccod [where pFilter = 'TRUE'] order by <column> [desc]": the statement
    // without the user's condition, which the list binds as its filter.
    QString sql() const;
};

// A column the list may be ordered by: every Ccod column but the search mark pFilter, compared
// exactly. Rich-text columns (rc...) have no useful order: a click on them only reads the list again.
bool IsSortableCarnetColumn(const QString &name);
bool IsRichTextCarnetColumn(const QString &name);

} // namespace store
