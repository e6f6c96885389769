#pragma once
// The user logged in to this run: set by the login (and by renaming oneself), read by every event
// writer and by the views that show what only the administrator may do.
#include <QString>
#include <QtGlobal>

struct TLoggedUser
{
    QString name = QStringLiteral("unknown");
    qint32 id = -1; // 1 is the administrator
};
