/*
 * Wraps path, file, version and buffer operations for the rest of the program. The path helpers
 * work on text with "/" separators, while native separators are used only in messages. Loading,
 * saving and closing access to a key file report failure with platform::Exception; the simple
 * queries answer false, 0 or an empty value instead. LoadFileToStringW is a case of LoadFileHeadW,
 * so both share the same error handling.
 */
#include "globals/FileHelpers.h"

#include "globals/StringTools.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {
constexpr int kCommonAppData = 35;

// Closes the descriptor it holds when it goes.
class FileDescriptor
{
public:
    // Takes over an open descriptor. Copying is disabled because two holders would close the same
    // number twice, and by then it might belong to another file.
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { ::close(fd_); }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

private:
    int fd_;
};
} // namespace

// "/a/b.txt" gives "/a" and "a/b/" gives "a/b". A file directly under the root, such as "/b.txt",
// gives an empty text just as a bare name does.
QString ExtractDirW(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

QString JoinPathW(const QString &dir, const QString &name)
{
    if (dir.isEmpty())
        return name;
    if (dir.endsWith(QLatin1Char('/')))
        return dir + name;
    return dir + QLatin1Char('/') + name;
}

QString TempPathW()
{
    const QString temp = QDir::tempPath();
    // Joining with an empty name only adds the separator: "/tmp" becomes "/tmp/".
    return temp.isEmpty() ? QString() : JoinPathW(temp, QString());
}

QString SpecialFolderPath(int folderId)
{
    return folderId == kCommonAppData ? platform::dataFolder() : QString();
}

bool DirectoryExistsW(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool CreateDirW(const QString &path)
{
    return !path.isEmpty() && QDir().mkdir(path);
}

bool IsPlainFileName(const QString &name)
{
    // Only the exact names "." and ".." are refused. A name like "..a" passes, since without a
    // separator it is an ordinary file name.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 32)
            return false;
    return true;
}

bool FileExistsW(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    // Only the last part of the path is tested for the dot, so a visible file inside a hidden
    // folder counts as existing.
    return info.isFile() && !info.fileName().startsWith(QLatin1Char('.'));
}

void SaveStringToFileW(const QByteArray &data, const QString &fileName, bool ownerOnly)
{
    // The steps run in order: open, narrow the rights, write, commit. The rights are set before
    // any data is written, and the rename comes last. If a step fails, the uncommitted temporary
    // file is discarded and the old file stays as it was.
    QSaveFile file(fileName);
    // Set on the temporary file: a rewritten file would otherwise keep the old file's mode.
    if (!file.open(QIODevice::WriteOnly) || (ownerOnly && !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        || file.write(data) != data.size() || !file.commit())
        throw platform::Exception(QStringLiteral("Не удалось записать файл \"%1\": %2")
                                      .arg(QDir::toNativeSeparators(fileName), file.errorString()));
}

QString MakeOwnerOnlyFile(const QString &path, const QString &holds)
{
    const QString native = QDir::toNativeSeparators(path);
    const QByteArray local = QFile::encodeName(path);
    // The check acts on the file itself, opened without following a link: a link would have the
    // mode of whatever it points at changed, and its target could be swapped after any check.
    const int fd = ::open(local.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // O_NOFOLLOW makes open fail with ELOOP when the path names a link. errno has to be read
    // before any other call can change it. O_NONBLOCK keeps the open from waiting on a pipe, which
    // the S_ISREG test below then passes over.
    if (fd < 0 && errno == ELOOP)
        throw platform::Exception(QStringLiteral("Файл %1 хранит %2, а это символическая ссылка на другой файл. "
                                                 "Положите на её место сам файл и запустите программу снова.")
                                      .arg(native, holds));
    if (fd < 0)
        return {}; // missing or unreadable: its reader says so
    // Closes the descriptor on every way out from here, the throw at the end included.
    const FileDescriptor file(fd);
    struct stat st;
    // 077 selects the rights of group and others: 0644 leaves 044 and goes on, while 0600 leaves 0
    // and needs no change.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0)
        return {};
    // Taken before fchmod, so the messages report the rights the file had, for example "644".
    const QString mode = QString::number(st.st_mode & 0777, 8);
    // Copied by hand with the usual umask, the file arrives readable by all: its owner's start
    // closes it. Another user's file is not ours to change.
    if (st.st_uid == ::geteuid() && ::fchmod(fd, 0600) == 0)
        return QStringLiteral("Файл %1 хранит %2, а его могли читать или менять другие пользователи "
                              "(права %3); доступ к нему закрыт (права 600)")
            .arg(native, holds, mode);
    // Reached when the file belongs to another user or when fchmod failed. Even a process running
    // as root gets here for a file it does not own.
    throw platform::Exception(QStringLiteral("Файл %1 хранит %2, а его могут читать или менять другие "
                                             "пользователи (права %3). Закройте к нему доступ командой "
                                             "\"chmod 600 %1\" и запустите программу снова.")
                                  .arg(native, holds, mode));
}

QByteArray LoadFileToStringW(const QString &fileName)
{
    return LoadFileHeadW(fileName, -1);
}

QByteArray LoadFileHeadW(const QString &fileName, qint64 maxBytes)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Exception(QStringLiteral("Не удалось открыть файл \"%1\": %2")
                                      .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    QByteArray data = maxBytes < 0 ? file.readAll() : file.read(maxBytes);
    // A failed read returns an empty or shortened array, which looks like a short file; only
    // error() tells the two apart.
    if (file.error() != QFileDevice::NoError)
        throw platform::Exception(QStringLiteral("Не удалось прочитать файл \"%1\": %2")
                                      .arg(QDir::toNativeSeparators(fileName), file.errorString()));
    return data;
}

qint64 GetFileSize64(const QString &fileName)
{
    QFile file(fileName);
    // An empty file and one that cannot be opened both give 0.
    if (fileName.isEmpty() || !QFileInfo(fileName).isFile() || !file.open(QIODevice::ReadOnly))
        return 0;
    return file.size();
}

int CompareVersions(const QByteArray &a, const QByteArray &b)
{
    auto part = [](const QByteArray &version, int i) {
        const QByteArray word = WordN(version, QByteArrayLiteral("."), i);
        bool ok = false;
        const int value = word.toInt(&ok);
        if (!ok)
            throw platform::EConvertError(
                QStringLiteral("'%1' is not a valid integer value").arg(QString::fromLatin1(word)));
        return value;
    };
    for (int i = 1; i <= 4; ++i) {
        const int pa = part(a, i);
        const int pb = part(b, i);
        if (pa != pb)
            return pa < pb ? -1 : 1;
    }
    return 0;
}

QByteArray BufferToStr(const void *buffer, int count)
{
    if (!buffer || count <= 0)
        return QByteArray();
    // Copies the bytes, so the caller may reuse or free the buffer afterwards. The explicit count
    // keeps zero bytes from ending the text early.
    return QByteArray(static_cast<const char *>(buffer), count);
}

void FillBuffer(void *buffer, int count, char ch)
{
    if (!buffer || count <= 0)
        return;
    std::memset(buffer, static_cast<unsigned char>(ch), size_t(count));
}
