#pragma once
// The run state of the main program: who is logged in, the workstation's identity and range,
// the editor's and the dictionaries' modes, the print choices and the versions seen. main()
// creates one session before anything else runs and hands it to the main window; the rest of the
// program reaches it through Session(). Only the main thread touches it.
//
// Texts the system keeps in code page 1251 (xoqn, ArchPatch, PrinterName, ListFilter, the full
// number) are QStrings here; their sources keep them to characters of that code page.
#include <QPointer>
#include <QString>
#include <QWidget>
#include <QtGlobal>

// What the carnet editor is doing.
enum TEditMode : int {
    emNone = 0,
    emNew = 1,
    emEdit = 2,
    emTemplate = 3, // a new carnet filled from an existing one
};

// One run of the program. Constructing one makes it the current session; destroying it puts the
// one before it back (sessions end in the reverse order of their creation), so a test can hold a
// fresh session per case.
struct TSession
{
    TSession();
    ~TSession();
    TSession(const TSession &) = delete;
    TSession &operator=(const TSession &) = delete;

    bool NeedTerminate = false;           // set by any fatal problem: nothing is saved any more
    QString xoqn = QStringLiteral("unknown"); // chamber number from the identity file
    quint32 NumLocale = 0;                // workstation number from the identity file
    bool usersOld = true;                 // the user list has already been seeded
    QString CurrentUserName = QStringLiteral("unknown"); // the logged-in user
    qint32 CurrentUserId = -1;            // 1 is the administrator
    quint32 ReferMin = 1;                 // lowest serial number of the workstation's range
    quint32 ReferMax = 9999;              // highest serial number of the range
    QString ArchPatch;                    // folder of the archive copies
    bool beginSave = false;               // archive copy at start
    bool endSave = false;                 // archive copy at exit
    TEditMode EditMode = emNone;
    qint32 EditId = 0;                    // id of the Ccod row under edit
    QString PrinterName;                  // empty: the printer "Default"
    bool PickMode = false;                // a dictionary form is open to pick a row
    qint32 HolderPart = 0;                // parties dictionary: 1 holders, 2 representatives
    bool HolderPicked = false;
    qint32 PhrasePart = 0;                // phrase dictionary: 1 goods, 2 intended use
    bool PhrasePicked = false;
    QPointer<QWidget> PhraseTarget;       // receives a picked goods phrase (not owned)
    bool CountryPicked = false;
    QPointer<QWidget> CountryTarget;      // receives a picked country code (not owned)
    QString ListFilter;                   // filter of the carnet list
    bool PrintOnForm = false;             // print only the data onto the pre-printed blank
    quint8 PrintDocType = 0;              // 0 cover, 1 re-import, 2 export, 3 import, 4 re-export, 5 transit
    qint32 ICodVersion = 0;               // Ver of the identity file as loaded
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
    TSession *previous_ = nullptr;
};

// The current session. Ends the program when there is none: every run and every test that
// reaches the run state creates one first.
TSession &Session();
