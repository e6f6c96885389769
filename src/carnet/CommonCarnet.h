#pragma once
// The enumerations the database columns store, the event writers every part of the main program
// reports through, and small shared routines (full carnet number, the later of two days, plain
// text to RTF, logged file copy). The run state they read is the session (carnet/Session.h).
#include "carnet/Session.h"
#include "globals/EventIds.h"
#include "store/CarnetStatus.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QtGlobal>

#include <functional>

struct TCarnetServices;
class TWorkstation;

// Column STATUS of Ccod, named without the namespace as the views always did.
using store::TCarnetStatus;
using enum store::TCarnetStatus;

// The language a carnet is written in, as a Windows language id (Ccod.Language, LangId).
enum TCarnetLanguage : int {
    clEnglish = 1033,
    clFrench = 1036,
};

// ---- event writers (source "Pelmaro"); they never raise
void WriteEvent(quint16 type, quint16 category, quint32 id, const QStringList &strings);
// (error, 7, 0x40000103, ["[" + CurrentUserName + "]" + place, message]); place is the handler's
// qualified name ("DataModuleCarnet.TDM.LoadAll").
void WriteErrorEvent(const QString &place, const QString &message);

// Copies folder/name to folder2/name2 (name2 "*": the same name), replacing an existing file
// through a temporary file renamed into place. 0 on success, else a Windows error number; both
// outcomes are written to the event log. Never raises. progress, when given, is told the bytes
// copied and the file's size after each piece (it may run on any thread the copy runs on).
quint32 CopyFileLogged(const QString &folder, const QString &name, const QString &folder2,
                       const QString &name2, const std::function<void(qint64 done, qint64 total)> &progress = {});

// "RU/" + xoqn + "/" + the date's two-digit year + "/" + the serial padded to four digits (its
// last four when longer).
QString MakeFullNumber(const QString &xoqn, quint32 serial, const QDate &date);

// The later of two days as a day number: 0 when first is null or no day; first's whole day when
// second is null or no day. Numbers (day numbers, fractions being the time), QDate, QDateTime
// and texts holding either count as days.
qint32 MaxDate(const QVariant &first, const QVariant &second);

// The RTF of a plain text in Arial of the given size.
QByteArray TextToRich(const QString &text, int fontSize);

// ---- login and archive copies
// The stored form of a password: the MD5 digest of its code page 1251 bytes as 32 upper-case
// hexadecimal digits. The workstation file and the login compare this form, so it stays as it is.
QString PasswordDigest(const QString &password);
// Compares two digests in a time that does not depend on where they differ.
bool SameDigest(const QString &a, const QString &b);
// True when cdsUsers holds a user of exactly that name (case and all) whose stored digest equals
// the password's digest (MD5 of its code-page-1251 bytes, 32 upper-case hex digits). The user
// list stays on the found record. Never raises.
bool TestUserLogon(TWorkstation &workstation, const QString &name, const QByteArray &password);
// One login attempt through the login dialog. Success: the user becomes CurrentUserName /
// CurrentUserId. A wrong password or a cancelled dialog sets NeedTerminate. Never raises.
bool CarnetLogOn(TWorkstation &workstation);
// "ATA_" + xoqn + "_" + the workstation number in two digits + "_" + the day as yyyy.MM.dd.
QString ArchiveFolderName(const QString &xoqn, quint32 numLocale, const QDate &day);
// Where the archive copy runs: right where it is called (at the start and at the end of the
// program), or off the window's thread with its progress in the status bar and its outcome told
// (the main window's action; the actions that read or write the carnets wait for it).
enum class ArchiveCopyRun { Here, Background };
// Copies the database and the user-maintained files into folder's archive folder of that day.
// Each failed copy leaves its error event. Never raises.
void SaveBaseToArj(const TCarnetServices &services, const QString &folder, const QDate &day = QDate::currentDate(),
                   ArchiveCopyRun run = ArchiveCopyRun::Here);
