#pragma once
// Fenrow, the updater: installs the update items the exchange worker downloaded into DownLoad/
// and starts the main program again.
//
// Command line: the update entries joined by ",", each kind + "%" + url + "*" + version. The
// kinds "program", "restorator" and "support" are zip archives whose members come from a fixed
// list and go to fixed places in the program folder; any other kind is a file copied into data/.
//
// Nothing taken from the command line or an archive can choose where a file is written: member
// names and destinations come only from the fixed list, a downloaded file's name must be a plain
// file name, and no destination may be a symbolic link or lie behind one. An archive is read and
// checked whole before any of its files is written; every file is written to a temporary file
// renamed into place.
#include "platform/Exception.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class EUpdaterError : public platform::Exception
{
public:
    using Exception::Exception;
};

enum class UpdateKind { Program, Restorator, Support, File };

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

// The members of an archive kind in the order they are installed (none for UpdateKind::File).
QList<UpdateMember> UpdateMembers(UpdateKind kind);

UpdateEntry ParseUpdateEntry(const QString &entry);
// As many entries as the command line holds commas, plus one; entry k is the k-th run of
// characters other than "," (empty when there are fewer runs).
QList<UpdateEntry> ParseUpdateCommandLine(const QString &commandLine);

// Installs one entry into the program folder.
// Archive kinds: a member that is missing or empty is reported by the message box
// "В архиве не обнаружен файл <member>" and skipped, its old file staying. A refused file name, a
// missing, damaged or unreadable archive, a destination that is refused, whose folder does not
// exist or that cannot be written raise EUpdaterError; when the archive is at fault nothing of it
// has been written.
// Other kinds: the downloaded file is copied to data/ under its name; any failure is silent.
void InstallUpdateEntry(const UpdateEntry &entry, const QString &programFolder);

// What the updater does besides installing, replaceable by tests.
struct UpdaterHooks
{
    std::function<void(int milliseconds)> wait;
    // Starts a program without waiting for it; false when it could not be started.
    std::function<bool(const QString &program, const QStringList &arguments, const QString &workingDirectory)> start;
};
// Sleeping and QProcess::startDetached.
UpdaterHooks defaultUpdaterHooks();

// The whole run: waits 5 s for the main program to end, installs the entries in order, waits 2 s
// and starts the program folder's Dozazi from the program folder. A failure shows its message
// (error, OK), installs no further entry, starts nothing and gives 1; otherwise the result is 0
// (1 when the main program could not be started).
int RunUpdater(const QString &commandLine, const QString &programFolder, const UpdaterHooks &hooks);
