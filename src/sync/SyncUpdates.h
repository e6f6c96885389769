#pragma once
// The update list of a synchronisation run: the items of version.xml that are newer than what is
// installed, as update entries "kind%url*version" for the worker's downloads and the updater.
#include "platform/ProgramFolder.h"
#include "platform/WaitingUpdates.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

struct TUpdateList
{
    bool hasVersions = false; // the document has a versions element
    QStringList entries;      // the queued entries, in document order
    QStringList skipped;      // entries refused for their text (the log names them)
};

// What is installed, against which the offered versions are compared.
struct TInstalledVersions
{
    qint32 country = 0;
    qint32 currency = 0;
    qint32 language = 0;
    QString program;          // "1.3.3.5"
    QString restoratorOption; // option restorator.zip as stored (empty while none)
    QString supportOption;    // option support.zip as stored
    // Entries of archives downloaded by an earlier run and not installed since (its updater never
    // started): queued again while the document still offers them.
    QStringList waiting = platform::WaitingUpdates(platform::programFolder());
};

// The entries of the version document to download. Raises when the document is no XML. A
// version element with a missing attribute or an unreadable version is skipped; so is one whose
// entry would not survive the worker's and the updater's command lines (a blank, a comma, a
// double quote, a second "%" or "*"), and one the updater would refuse (a dictionary under
// another name, an archive name that is no plain file name). An offered archive that is not newer
// than its option is queued all the same while its entry is waiting: the option was recorded at
// its download, but it was never installed. Sets the run state's restorator and support versions.
TUpdateList BuildUpdateList(const QByteArray &versionXml, const TInstalledVersions &installed);
