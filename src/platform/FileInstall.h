#pragma once
// Installing files over the ones in place, as the updater and the worker do.
//
// One file: written to a temporary file beside its target and renamed over it, with the mode of
// the file it replaces (read-only stays read-only, an executable stays executable).
//
// A set of files (the members of the update archives): every file is written to a temporary file
// first and every target is checked, then all are renamed into place. A journal in the folder
// records the set, so a set cut off by a crash or a kill is finished or rolled back by
// RecoverInstall at the next start; the set's targets never stay a mix of old and new files.
#include "platform/Exception.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

namespace platform {

PELMARO_EXCEPTION(EInstallError, Exception);

// Replaces (or creates) the file at path with data. The mode is that of the file replaced, with
// the execute bits added for an executable; a new file gets the usual mode for the user's mask.
// Raises EInstallError; on failure the old file stays as it was.
void ReplaceFile(const QString &path, const QByteArray &data, bool executable = false);

class InstallSet
{
public:
    // The journal of the set (and of an interrupted one) is journalPath; the files' targets are
    // given relative to root.
    InstallSet(const QString &root, const QString &journalPath);
    ~InstallSet();
    InstallSet(const InstallSet &) = delete;
    InstallSet &operator=(const InstallSet &) = delete;

    // Hands a file's content on in pieces, in order; raises to give the file up.
    using ContentWriter = std::function<void(const char *data, qint64 size)>;
    // Writes a file's content through the writer it is given. It runs during commit(), once, so
    // a set of large files never holds more than a piece of one of them in memory.
    using ContentSource = std::function<void(const ContentWriter &write)>;

    // Adds a file to the set; a second file for the same target replaces the first.
    void add(const QString &relativePath, const QByteArray &data, bool executable);
    void add(const QString &relativePath, ContentSource source, bool executable);
    bool isEmpty() const { return files_.isEmpty(); }

    // Installs the whole set or nothing of it. Raises EInstallError, or what a content source
    // raised; then every target holds its old file (or still does not exist) and no temporary
    // file is left.
    void commit();

    // Points where tests stop the process, as a kill would.
    enum class Step { Staged, Ready, Renamed };
    // Called at each step with the number of files done so far.
    std::function<void(Step, int)> stepHook;

private:
    struct File
    {
        QString relative;
        ContentSource source;
        bool executable = false;
    };
    QString root_;
    QString journal_;
    QList<File> files_;
};

// The same with the content written in pieces by source; when the source raises, the old file
// stays and no temporary file is left.
void ReplaceFile(const QString &path, const InstallSet::ContentSource &source, bool executable = false);

// The content of the open file, read in pieces when the set is committed. More than size bytes,
// or a read error, raise EInstallError.
InstallSet::ContentSource FileContent(std::shared_ptr<QFile> file, qint64 size);

// Finishes or rolls back a set whose install was cut off (its journal is still there); nothing
// when there is no journal. A set whose files were all written is finished; one cut off while
// its files were being written is rolled back. Raises EInstallError when that fails, leaving the
// journal for the next try.
void RecoverInstall(const QString &root, const QString &journalPath);

// The journal of the updater's sets: data/update.journal in the program folder root.
QString UpdateJournalPath(const QString &root);

} // namespace platform
