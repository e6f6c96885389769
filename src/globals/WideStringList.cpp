/*
 * Keeps strings in insertion order in one QStringList: Add hands out the position that Get later
 * takes, and GetText turns a failure of the join into EzrWideStringsException.
 */
#include "globals/WideStringList.h"

#include <exception>

QString TzrWideStrings::Get(int index) const
{
    if (index < 0 || index >= strings_.size())
        return QString();
    return strings_.at(index);
}

int TzrWideStrings::Add(const QString &text)
{
    strings_.append(text);
    return int(strings_.size()) - 1;
}

QString TzrWideStrings::GetText() const
{
    try {
        return strings_.join(QStringLiteral("\r\n"));
    } catch (const std::exception &e) {
        throw EzrWideStringsException(QStringLiteral("Error in TzrWideStrings.GetText: ") + platform::errorMessage(e));
    }
}
