#pragma once
// An entry of the update queue, kind + "%" + url + "*" + version, and which entries the updater
// takes: the main program queues only those, and the updater installs only those.
#include <QList>
#include <QString>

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

UpdateEntry ParseUpdaterEntry(const QString &entry);
// As many entries as the command line holds commas, plus one; entry k is the k-th run of
// characters other than "," (empty when there are fewer runs).
QList<UpdateEntry> ParseUpdateCommandLine(const QString &commandLine);

// Why the updater refuses the entry on its own (an unknown kind, a dictionary under another name);
// empty when it does not. An empty entry is not refused: it installs nothing.
QString UpdateEntryRefusal(const UpdateEntry &entry);
// Whether the main program may queue the entry: the updater neither refuses it nor ends its run
// for its name (an archive's name must be a plain file name).
bool UpdaterAcceptsEntry(const QString &entry);
