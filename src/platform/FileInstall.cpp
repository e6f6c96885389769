/*
 * Puts new files in place of old ones in steps that can be resumed or undone. ReplaceFile handles
 * one file with a temporary file and a rename. InstallSet collects content sources in add, and
 * commit runs them: it journals the set as staging, writes the new files and keeps the old ones
 * beside their targets, marks the journal ready, then renames. The journal on disk is the shared
 * state: it tells RecoverInstall whether to discard, finish or roll back, so it must be written
 * before the step it announces.
 */
#include "platform/FileInstall.h"

#include "platform/WriteSection.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

const QByteArray kJournalHead = "pelmaro-install 1";
// Recovery finds the files by these suffixes alone, as the journal lists only the targets.
// Changing one would strand files left by a set already cut off.
const QString kNewSuffix = QStringLiteral(".fenrow-new");
const QString kOldSuffix = QStringLiteral(".fenrow-old");
constexpr qsizetype kCopyPiece = 1024 * 1024;

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

[[noreturn]] void failErrno(const QString &what, const QString &path, int err)
{
    throw EInstallError(QStringLiteral("%1 \"%2\": %3").arg(what, nativePath(path), QString::fromLocal8Bit(std::strerror(err))));
}

bool exists(const QString &path)
{
    struct stat st;
    return ::lstat(encoded(path).constData(), &st) == 0;
}

// A file already gone counts as removed, so discard, finish and rollBack can run again over a
// half-done clean-up.
void removeIfThere(const QString &path)
{
    if (::unlink(encoded(path).constData()) != 0 && errno != ENOENT)
        failErrno(QStringLiteral("Не удалось удалить файл"), path, errno);
}

void renameFile(const QString &from, const QString &to)
{
    if (::rename(encoded(from).constData(), encoded(to).constData()) != 0)
        failErrno(QStringLiteral("Не удалось заменить файл"), to, errno);
}

mode_t userMask()
{
    // The mask can only be read by setting it, so a passing value goes in and the old one is put
    // back at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// The mode a file written over target gets; raises when target is there but is no plain file.
mode_t modeFor(const QString &target, bool executable)
{
    struct stat st;
    if (::lstat(encoded(target).constData(), &st) != 0) {
        if (errno != ENOENT)
            failErrno(QStringLiteral("Файл недоступен"), target, errno);
        // With a mask of 022 a new program gets 0755 and any other new file 0644.
        return (executable ? 0777 : 0666) & ~userMask();
    }
    if (!S_ISREG(st.st_mode))
        throw EInstallError(QStringLiteral("Недопустимое место файла: %1").arg(nativePath(target)));
    mode_t mode = st.st_mode & 07777;
    // The owner always gets the execute bit, group and others only where they may read: 0640
    // becomes 0750, 0644 becomes 0755.
    if (executable) {
        mode |= S_IXUSR;
        if (mode & S_IRGRP)
            mode |= S_IXGRP;
        if (mode & S_IROTH)
            mode |= S_IXOTH;
    }
    return mode;
}

// Writes the content to the open descriptor of the new file at path, sets its mode, flushes it
// to the disk and closes it; on failure (also one the source raises) the file is removed.
void writeAndClose(int fd, const QString &path, const InstallSet::ContentSource &source, mode_t mode)
{
    // The system may take fewer bytes than asked, or a signal may interrupt the call, so the loop
    // goes on from done until the whole piece is written.
    const auto write = [fd, &path](const char *data, qint64 size) {
        qint64 done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, data + done, size_t(size - done));
            if (n < 0 && errno != EINTR)
                failErrno(QStringLiteral("Не удалось записать файл"), path, errno);
            if (n > 0)
                done += n;
        }
    };
    int err = 0;
    try {
        source(write);
    } catch (...) {
        ::close(fd);
        ::unlink(encoded(path).constData());
        throw;
    }
    // The file was opened with a private mode. fchmod sets the final one regardless of the user's
    // mask, and a read-only mode comes late enough not to hinder the writing.
    if (::fchmod(fd, mode) != 0)
        err = errno;
    // The content must reach the disk before the caller renames the file, or a power cut could
    // leave the target name on incomplete data.
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    if (err != 0) {
        ::unlink(encoded(path).constData());
        failErrno(QStringLiteral("Не удалось записать файл"), path, err);
    }
}

InstallSet::ContentSource bytesSource(const QByteArray &data)
{
    return [data](const InstallSet::ContentWriter &write) { write(data.constData(), data.size()); };
}

// Writes a new file (none may be at path) with the content and mode.
void writeNewFile(const QString &path, const InstallSet::ContentSource &source, mode_t mode)
{
    // O_EXCL fails on any name already there, a symbolic link included, so callers remove
    // leftovers first. No folder is created: the parent must exist.
    const int fd = ::open(encoded(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        failErrno(QStringLiteral("Не удалось записать файл"), path, errno);
    writeAndClose(fd, path, source, mode);
}

// A second name for target's file (a hard link, or a copy where links are not possible), so the
// old file can be put back.
void keepOld(const QString &target, const QString &old)
{
    removeIfThere(old);
    // Both names now lead to the same file. A later rename onto target replaces only that name,
    // and the old content stays reachable under old.
    if (::link(encoded(target).constData(), encoded(old).constData()) == 0)
        return;
    auto in = std::make_shared<QFile>(target);
    if (!in->open(QIODevice::ReadOnly))
        throw EInstallError(QStringLiteral("Файл \"%1\" не читается: %2").arg(nativePath(target), in->errorString()));
    struct stat st;
    const mode_t mode = ::lstat(encoded(target).constData(), &st) == 0 ? (st.st_mode & 07777) : 0600;
    // Copied in pieces: an old file may be as large as a new one.
    writeNewFile(old, FileContent(in, in->size()), mode);
}

// One target of a set as the journal holds it.
struct Entry
{
    QString relative;
    bool existed = false; // the target had a file before the set
};

// In "staging" no target has been touched. In "ready" all new files are written and renames may
// have begun. In "rollback" the old files are being put back. Entries keep the order of the set,
// as commit pairs entries[i] with files_[i].
struct Journal
{
    QString state; // "staging", "ready" or "rollback"
    QList<Entry> entries;
};

void writeJournal(const QString &path, const Journal &journal)
{
    QByteArray text = kJournalHead + '\n' + journal.state.toUtf8() + '\n';
    for (const Entry &e : journal.entries)
        text += (e.existed ? "= " : "+ ") + e.relative.toUtf8() + '\n';
    // QSaveFile swaps the new text in only at commit, so a write that is cut off leaves the former
    // journal whole.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        throw EInstallError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(nativePath(path), out.errorString()));
}

// A relative path that stays inside the root.
bool isInside(const QString &relative)
{
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || relative.contains(QChar(0)))
        return false;
    // The check goes part by part, so "a/../b" and "a//b" are refused while "a..b" passes.
    for (const QString &part : relative.split(QLatin1Char('/')))
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    return true;
}

Journal readJournal(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw EInstallError(QStringLiteral("Файл \"%1\" не читается: %2").arg(nativePath(path), in.errorString()));
    const QList<QByteArray> lines = in.readAll().split('\n');
    Journal journal;
    if (lines.size() < 2 || lines[0] != kJournalHead)
        throw EInstallError(QStringLiteral("Файл \"%1\" повреждён").arg(nativePath(path)));
    journal.state = QString::fromUtf8(lines[1]);
    for (qsizetype i = 2; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        Entry e;
        e.existed = lines[i].startsWith("= ");
        e.relative = QString::fromUtf8(lines[i].mid(2));
        // Paths are checked again on reading, because recovery removes and renames files at them.
        if ((!e.existed && !lines[i].startsWith("+ ")) || !isInside(e.relative))
            throw EInstallError(QStringLiteral("Файл \"%1\" повреждён").arg(nativePath(path)));
        journal.entries.append(e);
    }
    if (journal.state != QLatin1String("staging") && journal.state != QLatin1String("ready")
        && journal.state != QLatin1String("rollback"))
        throw EInstallError(QStringLiteral("Файл \"%1\" повреждён").arg(nativePath(path)));
    return journal;
}

QString target(const QString &root, const Entry &e)
{
    return root + QLatin1Char('/') + e.relative;
}

// Nothing was renamed yet: the temporary files and the kept old names go.
void discard(const QString &root, const Journal &journal)
{
    for (const Entry &e : journal.entries) {
        removeIfThere(target(root, e) + kNewSuffix);
        removeIfThere(target(root, e) + kOldSuffix);
    }
}

// Puts every old file back and takes away the files the set added.
void rollBack(const QString &root, const Journal &journal)
{
    for (const Entry &e : journal.entries) {
        const QString path = target(root, e);
        if (e.existed) {
            // The target ends with its old content whether it still held that or already the new
            // file. Without a kept file it is left alone.
            if (exists(path + kOldSuffix))
                renameFile(path + kOldSuffix, path);
        } else if (!exists(path + kNewSuffix)) {
            // For an added file, a missing temporary file means either that it was renamed into
            // place or that an earlier rollback removed it; removing the target suits both.
            removeIfThere(path); // renamed into place before the set was cut off
        }
        removeIfThere(path + kNewSuffix);
    }
}

// Renames what is not yet in place, then drops the old files.
void finish(const QString &root, const Journal &journal, const std::function<void(int)> &renamed = {})
{
    int done = 0;
    for (const Entry &e : journal.entries) {
        const QString path = target(root, e);
        // A missing new file means its rename was already done, so finishing can start again from
        // the top of the list.
        if (exists(path + kNewSuffix))
            renameFile(path + kNewSuffix, path);
        if (renamed)
            renamed(++done);
    }
    // The old files go only after the last rename, as rollBack needs them until then.
    for (const Entry &e : journal.entries)
        removeIfThere(target(root, e) + kOldSuffix);
}

// From a journal marked ready: finish, or when that fails, roll back. Raises in the second case.
void finishOrRollBack(const QString &root, const QString &journalPath, Journal journal,
                      const std::function<void(int)> &renamed = {})
{
    try {
        finish(root, journal, renamed);
    } catch (const EInstallError &e) {
        // The state changes on disk first. Otherwise a restart in the middle of rollBack would
        // read "ready" and go on renaming new files into place.
        journal.state = QStringLiteral("rollback");
        writeJournal(journalPath, journal);
        rollBack(root, journal);
        QFile::remove(journalPath);
        throw;
    }
    QFile::remove(journalPath);
}

} // namespace

void ReplaceFile(const QString &path, const QByteArray &data, bool executable)
{
    ReplaceFile(path, bytesSource(data), executable);
}

void ReplaceFile(const QString &path, const InstallSet::ContentSource &source, bool executable)
{
    const WriteSection writing;
    const mode_t mode = modeFor(path, executable);
    // The temporary file lies in the target's folder because rename works only within one file
    // system. mkostemp writes the name it made over the X's in these bytes.
    QByteArray temporary = encoded(path + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        failErrno(QStringLiteral("Не удалось записать файл"), path, errno);
    writeAndClose(fd, QFile::decodeName(temporary), source, mode);
    if (::rename(temporary.constData(), encoded(path).constData()) != 0) {
        const int err = errno;
        ::unlink(temporary.constData());
        failErrno(QStringLiteral("Не удалось заменить файл"), path, err);
    }
}

InstallSet::InstallSet(const QString &root, const QString &journalPath) : root_(QDir::cleanPath(root)), journal_(journalPath)
{
}

InstallSet::~InstallSet() = default;

void InstallSet::add(const QString &relativePath, const QByteArray &data, bool executable)
{
    add(relativePath, bytesSource(data), executable);
}

void InstallSet::add(const QString &relativePath, ContentSource source, bool executable)
{
    if (!isInside(relativePath))
        throw EInstallError(QStringLiteral("Недопустимое место файла: %1").arg(relativePath));
    for (File &f : files_)
        if (f.relative == relativePath) {
            f = File{relativePath, std::move(source), executable};
            return;
        }
    files_.append(File{relativePath, std::move(source), executable});
}

void InstallSet::commit()
{
    if (files_.isEmpty())
        return;
    // A new journal written over this one would lose the record needed to recover the earlier set.
    if (exists(journal_))
        throw EInstallError(QStringLiteral("Прерванная установка не завершена: %1").arg(nativePath(journal_)));
    Journal journal;
    journal.state = QStringLiteral("staging");
    for (const File &f : std::as_const(files_))
        journal.entries.append(Entry{f.relative, exists(root_ + QLatin1Char('/') + f.relative)});
    // The journal comes before the first temporary file, so a cut during staging leaves a list of
    // what to remove.
    writeJournal(journal_, journal);
    try {
        for (qsizetype i = 0; i < files_.size(); ++i) {
            const File &f = files_[i];
            const QString path = root_ + QLatin1Char('/') + f.relative;
            const mode_t mode = modeFor(path, f.executable);
            removeIfThere(path + kNewSuffix);
            writeNewFile(path + kNewSuffix, f.source, mode);
            if (journal.entries[i].existed)
                keepOld(path, path + kOldSuffix);
            if (stepHook)
                stepHook(Step::Staged, int(i + 1));
        }
        // This is the turning point: before it a restart drops the new files, after it a restart
        // finishes the renames.
        journal.state = QStringLiteral("ready");
        writeJournal(journal_, journal);
    } catch (...) {
        try {
            // An error in the clean-up is swallowed so that the first one reaches the caller. The
            // journal is removed only after discard succeeds, so otherwise it stays for
            // RecoverInstall.
            discard(root_, journal);
            QFile::remove(journal_);
        } catch (...) {
        }
        throw;
    }
    if (stepHook)
        stepHook(Step::Ready, 0);
    finishOrRollBack(root_, journal_, journal, [this](int done) {
        if (stepHook)
            stepHook(Step::Renamed, done);
    });
}

InstallSet::ContentSource FileContent(std::shared_ptr<QFile> file, qint64 size)
{
    // The shared pointer keeps the file object alive for as long as the source is held. Reading
    // starts at the file's current position.
    return [file = std::move(file), size](const InstallSet::ContentWriter &write) {
        QByteArray piece(kCopyPiece, Qt::Uninitialized);
        qint64 done = 0;
        for (;;) {
            const qint64 n = file->read(piece.data(), piece.size());
            if (n < 0)
                throw EInstallError(QStringLiteral("Файл \"%1\" не читается: %2")
                                        .arg(nativePath(file->fileName()), file->errorString()));
            if (n == 0)
                return;
            done += n;
            // size is an upper bound, checked before the piece is handed on: with size 10 a read
            // of 12 bytes raises, while 8 bytes and then the end are accepted.
            if (done > size)
                throw EInstallError(QStringLiteral("Файл \"%1\" изменился во время чтения").arg(nativePath(file->fileName())));
            write(piece.constData(), n);
        }
    };
}

void RecoverInstall(const QString &root, const QString &journalPath)
{
    if (!exists(journalPath))
        return;
    const QString cleanRoot = QDir::cleanPath(root);
    const Journal journal = readJournal(journalPath);
    if (journal.state == QLatin1String("staging")) {
        discard(cleanRoot, journal);
        QFile::remove(journalPath);
    } else if (journal.state == QLatin1String("rollback")) {
        rollBack(cleanRoot, journal);
        QFile::remove(journalPath);
    } else {
        finishOrRollBack(cleanRoot, journalPath, journal);
    }
}

QString UpdateJournalPath(const QString &root)
{
    return QDir::cleanPath(root) + QStringLiteral("/data/update.journal");
}

} // namespace platform
