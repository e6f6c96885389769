#pragma once
// Fenrow, the updater: installs the update items the exchange worker downloaded into DownLoad/
// and starts the main program again.
//
// Command line: the update entries joined by ",", each kind + "%" + url + "*" + version. The
// kinds "program", "restorator" and "support" are zip archives whose members come from a fixed
// list and go to fixed places in the program folder (the support archive may also bring further
// help pages); the kinds "Country.cod", "Currency.cod" and "Language.cod" are dictionary files
// copied into data/. An entry of any other kind, or a dictionary under another name, is refused
// on its own: an event names it, nothing is written for it and the rest of the run goes on.
//
// Nothing taken from the command line or an archive can choose where a file is written: member
// names and destinations come from the fixed list (help pages only by a plain name into
// data/help/), a downloaded file's name must be a plain file name, and no destination may be a
// symbolic link or lie behind one. All files of the run are installed as one set
// (platform/FileInstall.h): all of them or none, also across a kill. Members are unpacked one at a
// time, in pieces, straight into their temporary files, their checksums verified on the way; what
// a run installs together is bounded (kUpdateRunLimit).
#include "globals/UpdateEntry.h"
#include "platform/Exception.h"
#include "platform/FileInstall.h"
#include "platform/FileLimits.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The most one run installs, all its files together: far above a real update (tens of megabytes),
// and a bound on the disk it takes.
inline constexpr qint64 kUpdateRunLimit = 2048 * platform::sizeLimit::kMiB;

class EUpdaterError : public platform::Exception
{
public:
    using Exception::Exception;
};

// An entry the updater refuses on its own; the run goes on without it.
class EUpdateEntryRefused : public EUpdaterError
{
public:
    using EUpdaterError::EUpdaterError;
};

// One member of an update archive and where it goes, relative to the program folder.
struct UpdateMember
{
    QString member;
    QString destination;
    bool executable = false;
};

// The fixed members of an archive kind in the order they are installed (none for other kinds).
QList<UpdateMember> UpdateMembers(UpdateKind kind);

// What a run may still install: each file's size is taken from it when the file is added to the
// set, before anything is written.
struct UpdateBudget
{
    qint64 limit = kUpdateRunLimit;
    qint64 used = 0;
    // Raises "Обновление больше допустимого размера (N МБ)" when size does not fit.
    void take(qint64 size);
};

// Adds what one entry installs to set (targets relative to the program folder); the files are
// read when the set is committed, which must happen while budget lives.
// Archive kinds: a member that is missing or empty is reported by the message box
// "В архиве не обнаружен файл <member>" and skipped, its old file staying. A refused file name, a
// missing, damaged, too large or unreadable archive, a destination that is refused or whose
// folder does not exist raise; so does a member that proves damaged while it is unpacked, at
// commit.
// Dictionaries: the downloaded file, when it can be read; a file missing is skipped silently, a
// file too large raises.
// A refused entry raises EUpdateEntryRefused; an empty entry (two commas in a row, an empty command
// line) adds nothing.
void StageUpdateEntry(const UpdateEntry &entry, const QString &programFolder, platform::InstallSet &set,
                      UpdateBudget &budget);

// Installs one entry into the program folder as a set of its own.
void InstallUpdateEntry(const UpdateEntry &entry, const QString &programFolder);

// What the updater does besides installing, replaceable by tests.
struct UpdaterHooks
{
    std::function<void(int milliseconds)> wait;
    // Starts a program without waiting for it; false when it could not be started.
    std::function<bool(const QString &program, const QStringList &arguments, const QString &workingDirectory)> start;
    // How long the updater waits for the main program to end.
    int mainProgramTimeout = 5 * 60 * 1000;
    // The most the run installs.
    qint64 installLimit = kUpdateRunLimit;
};
// Sleeping and QProcess::startDetached.
UpdaterHooks defaultUpdaterHooks();

// The whole run: waits (at most mainProgramTimeout) until the main program has ended, that is
// until its single-instance mutex is free, and holds that mutex while it works; finishes an install
// an earlier run left cut off; installs all entries but the refused ones as one set, together with
// the waiting list (platform/WaitingUpdates.h) without the entries installed; gives the
// mutex back, waits 2 s and starts the program folder's Dozazi from the program folder. A refused
// entry is only written to the event log. Any other failure (also a main program that does not
// end) shows its message (error, OK), installs nothing, starts nothing and gives 1; otherwise the
// result is 0 (1 when the main program could not be started).
int RunUpdater(const QString &commandLine, const QString &programFolder, const UpdaterHooks &hooks);
