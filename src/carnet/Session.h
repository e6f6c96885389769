#pragma once
// The run state of the main program: the workstation's identity (fixed once its file is read),
// the logged-in user, the workstation's range and the versions seen. main() creates one session
// before anything else runs and hands it to the main window; the rest of the program reaches it
// through Session(), Workstation() and CurrentUser(). Only the main thread touches it. What the
// editor is doing travels with its carnet in the edit buffer (EditBuffer.h).
//
// Texts the system keeps in code page 1251 (xoqn, ArchPatch, ListFilter, the full number) are
// QStrings here; their sources keep them to characters of that code page.
#include "carnet/LoggedUser.h"
#include "carnet/WorkstationIdentity.h"

#include <QString>
#include <QtGlobal>

// One run of the program. Constructing one makes it the current session; destroying it puts the
// one before it back (sessions end in the reverse order of their creation), so a test can hold a
// fresh session per case.
struct TSession
{
    TSession();
    // A session with that identity from the start (tests: one identity per case).
    explicit TSession(const TWorkstationIdentity &identity);
    ~TSession();
    TSession(const TSession &) = delete;
    TSession &operator=(const TSession &) = delete;

    // The identity file was read or rewritten: its values become the workstation's identity.
    void SetIdentity(const TWorkstationIdentity &identity) { identity_ = identity; }
    const TWorkstationIdentity &Identity() const { return identity_; }

    bool NeedTerminate = false;           // set by any fatal problem: nothing is saved any more
    TLoggedUser User;                     // the logged-in user
    quint32 ReferMin = 1;                 // lowest serial number of the workstation's range
    quint32 ReferMax = 9999;              // highest serial number of the range
    QString ArchPatch;                    // folder of the archive copies
    bool beginSave = false;               // archive copy at start
    bool endSave = false;                 // archive copy at exit
    QString ListFilter;                   // filter of the carnet list
    qint32 CountryVersion = 0;
    qint32 LanguageVersion = 0;
    qint32 CurrencyVersion = 0;
    qint32 RestoratorOldVersion = 0;
    qint32 RestoratorNewVersion = 0;
    qint32 SupportOldVersion = 0;
    qint32 SupportNewVersion = 0;
    // Third text of the about box. "Pelmaro" does not decline, so its plural reads the same.
    QString AboutText = QStringLiteral("Программа редактирования и печати Pelmaro\n\r");

private:
    TWorkstationIdentity identity_;
    TSession *previous_ = nullptr;
};

// The current session. Ends the program when there is none: every run and every test that
// reaches the run state creates one first.
TSession &Session();
// The current session's workstation identity and logged-in user.
inline const TWorkstationIdentity &Workstation()
{
    return Session().Identity();
}
inline TLoggedUser &CurrentUser()
{
    return Session().User;
}
