#pragma once
// The workstation's identity as its identity file gives it: the chamber's number, the
// workstation's number, whether the user list was seeded, and the file's version. Read when the
// identity file is loaded (or rewritten) and otherwise fixed: everyone sees it through
// Workstation() as a const view; TSession::SetIdentity is the one place that changes it.
#include <QString>
#include <QtGlobal>

struct TWorkstationIdentity
{
    QString xoqn = QStringLiteral("unknown"); // chamber number
    quint32 NumLocale = 0;                    // workstation number
    bool usersOld = true;                     // the user list has already been seeded
    qint32 ICodVersion = 0;                   // Ver of the identity file as loaded

    // The same identity as the identity file of another version holds it.
    TWorkstationIdentity withVersion(qint32 version) const
    {
        TWorkstationIdentity copy = *this;
        copy.ICodVersion = version;
        return copy;
    }
    // The same identity once the first administrator is seeded.
    TWorkstationIdentity withUsersSeeded() const
    {
        TWorkstationIdentity copy = *this;
        copy.usersOld = true;
        return copy;
    }
};
