#pragma once
// The statements of the register's carnet list: the default order, the order a click on a column
// title gives, and which columns may be sorted at all.
#include <QString>

// "select * from Ccod order by LastDate desc"
QString DefaultCarnetListSql();

// Marks every carnet as found again (pFilter 'TRUE'), writing only the rows a search marked.
QString ResetSearchMarksSql();

// True for the default statement, also when followed by a carriage return and line feed.
bool IsDefaultCarnetListSql(const QString &sql);

// A Ccod column the list may be ordered by (every column but the search mark pFilter); names are
// compared exactly, so nothing else ever reaches the statement.
bool IsSortableCarnetColumn(const QString &fieldName);

// The statement after a click on the title of fieldName: ascending, or descending when the list is
// already ascending by that column. The part before " order by " (a search condition) is kept.
// fieldName must be sortable (raises platform::Exception otherwise).
QString SortedCarnetListSql(const QString &currentSql, const QString &fieldName);
