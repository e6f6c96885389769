#pragma once
// The member count a zip archive declares, read from its end records before libzip opens it:
// libzip allocates its entries by that count before reading them, so an archive declaring
// millions is refused before it is opened. Every reader of zip archives applies the same bound.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace platform::zipio {

// Members of one archive: a document has a few dozen parts, the support archive a few dozen help
// pages, a coded data file one.
inline constexpr qint64 kMaxMembers = 10000;

// The largest count any candidate end record in the archive's tail declares (a reader may take
// any of them); 0 when there is none.
qint64 declaredMemberCount(QFile &file);
qint64 declaredMemberCount(const QByteArray &bytes);

// "в архиве больше N файлов"
QString tooManyMembersText();

} // namespace platform::zipio
