#pragma once
// Fenrow, the updater: installs the update items the exchange worker downloaded into DownLoad/
// and starts the main program again.
//
// Command line: the update entries joined by ",", each kind + "%" + url + "*" + version. The
// kinds "program", "restorator" and "support" are zip archives whose members come from a fixed
// list and go to fixed places in the program folder (the support archive may also bring further
// help pages); the kinds "Country.cod", "Currency.cod" and "Language.cod" are dictionary files
// copied into data/. Any other kind is refused.
//
// Nothing taken from the command line or an archive can choose where a file is written: member
// names and destinations come from the fixed list (help pages only by a plain name into
// data/help/), a downloaded file's name must be a plain file name, and no destination may be a
// symbolic link or lie behind one. Every archive is read and checked whole, then all files of the
// run are installed as one set (platform/FileInstall.h): all of them or none, also across a kill.
#include "platform/Exception.h"
#include "platform/FileInstall.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class EUpdaterError : public platform::Exception
{
public:
    using Exception::Exception;
};

enum class UpdateKind { Program, Restorator, Support, Dictionary, Unknown };

// One entry of the update queue.
struct UpdateEntry
{
    QString text;
    // Before the first "%"; empty when there is none.
    QString kind;
    // The downloaded file's name: after the last "/", cut before the first "*"; empty when the
    // entry has no "/" or the rest no "*".
    QString archiveName;
    // After the first "*".
    QString version;

    UpdateKind updateKind() const;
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

UpdateEntry ParseUpdateEntry(const QString &entry);
// As many entries as the command line holds commas, plus one; entry k is the k-th run of
// characters other than "," (empty when there are fewer runs).
QList<UpdateEntry> ParseUpdateCommandLine(const QString &commandLine);

// Adds what one entry installs to set (targets relative to the program folder).
// Archive kinds: a member that is missing or empty is reported by the message box
// "В архиве не обнаружен файл <member>" and skipped, its old file staying. A refused file name, a
// missing, damaged, too large or unreadable archive, a destination that is refused or whose
// folder does not exist raise.
// Dictionaries: the downloaded file, when it can be read; a file missing is skipped silently, a
// name other than its kind's or a file too large raise.
// An unknown kind raises; an empty entry (two commas in a row, an empty command line) adds nothing.
void StageUpdateEntry(const UpdateEntry &entry, const QString &programFolder, platform::InstallSet &set);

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
};
// Sleeping and QProcess::startDetached.
UpdaterHooks defaultUpdaterHooks();

// The whole run: waits (at most mainProgramTimeout) until the main program has ended, that is
// until its single-instance mutex is free, and holds that mutex while it works; finishes an install
// an earlier run left cut off; installs all entries as one set; gives the mutex back, waits 2 s
// and starts the program folder's Dozazi from the program folder. A failure (also a main program
// that does not end) shows its message (error, OK), installs nothing, starts nothing and gives 1;
// otherwise the result is 0 (1 when the main program could not be started).
int RunUpdater(const QString &commandLine, const QString &programFolder, const UpdaterHooks &hooks);
