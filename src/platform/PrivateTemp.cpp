#include "platform/PrivateTemp.h"

#include "platform/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace platform {

namespace {

const QString kLockSuffix = QStringLiteral(".lock");
const QString kNamingSuffix = QStringLiteral(".new");

QString rootPath()
{
    // The user data folder all three programs share (organisation and product), whatever names
    // the process gave itself: this runs before the application object exists.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/Brosquel/Pelmaro/tmp");
}

QByteArray native(const QString &path)
{
    return QFile::encodeName(path);
}

// A real folder (no link) of this user that nobody else may enter.
bool isPrivateFolder(const QString &path)
{
    struct stat st;
    return ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & 077) == 0;
}

QString systemText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

class ProcessFolder
{
public:
    ProcessFolder()
    {
        const QString root = privateTempRoot();
        const QString name = QStringLiteral("%1-%2").arg(::getpid()).arg(QRandomGenerator::system()->generate64(), 16, 16,
                                                                         QLatin1Char('0'));
        path_ = root + QLatin1Char('/') + name;
        lock_ = path_ + kLockSuffix;
        // The lock file is locked under a name no cleaner looks at, then renamed: a cleaner never
        // sees it unlocked. The folder comes after it, so a folder without its lock file is a
        // leftover.
        const QByteArray naming = native(lock_ + kNamingSuffix);
        fd_ = ::open(naming.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0 || ::rename(naming.constData(), native(lock_).constData()) != 0
            || ::mkdir(native(path_).constData(), 0700) != 0) {
            const QString why = systemText();
            release();
            throw Exception(QStringLiteral("Не удалось создать временную папку %1: %2").arg(QDir::toNativeSeparators(path_), why));
        }
    }
    ~ProcessFolder() { release(); }
    ProcessFolder(const ProcessFolder &) = delete;
    ProcessFolder &operator=(const ProcessFolder &) = delete;

    const QString &path() const { return path_; }

private:
    void release()
    {
        QDir(path_).removeRecursively();
        ::unlink(native(lock_).constData());
        ::unlink(native(lock_ + kNamingSuffix).constData());
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    QString path_;
    QString lock_;
    int fd_ = -1;
};

// Runs remove() when nobody holds the lock of the file at lockPath (its process has ended).
template<typename Remove>
void whenUnlocked(const QString &lockPath, Remove remove)
{
    const int fd = ::open(native(lockPath).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        remove();
    ::close(fd);
}

} // namespace

QString privateTempRoot()
{
    const QString root = rootPath();
    if (root.isEmpty())
        throw Exception(QStringLiteral("Не найдена папка данных пользователя для временных файлов"));
    QDir().mkpath(root);
    // Made by us with the process's umask: closed to others before anything goes in.
    ::chmod(native(root).constData(), 0700);
    if (!isPrivateFolder(root))
        throw Exception(QStringLiteral("Папка временных файлов %1 доступна другим пользователям или не принадлежит вам")
                            .arg(QDir::toNativeSeparators(root)));
    return root;
}

QString PrivateTempDir()
{
    static std::mutex guard;
    static std::unique_ptr<ProcessFolder> folder;
    const std::lock_guard<std::mutex> lock(guard);
    // Made again when someone removed it while the process ran.
    if (!folder || !isPrivateFolder(folder->path())) {
        folder.reset();
        // A cleaner of another start may take the lock file in the instant before it is locked.
        for (int attempt = 1; !folder; ++attempt) {
            try {
                folder = std::make_unique<ProcessFolder>();
            } catch (const Exception &) {
                if (attempt == 3)
                    throw;
            }
        }
    }
    return folder->path();
}

void removePrivateTempLeftovers()
{
    try {
        const QString root = rootPath();
        if (root.isEmpty() || !isPrivateFolder(root))
            return;
        const QDir dir(root);
        const QStringList entries = dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
        for (const QString &entry : entries) {
            const QString path = dir.filePath(entry);
            if (entry.endsWith(kLockSuffix)) {
                whenUnlocked(path, [&] {
                    QDir(path.chopped(kLockSuffix.size())).removeRecursively();
                    ::unlink(native(path).constData());
                });
            } else if (entry.endsWith(kLockSuffix + kNamingSuffix)) {
                whenUnlocked(path, [&] { ::unlink(native(path).constData()); });
            } else if (!QFileInfo::exists(path + kLockSuffix)) {
                // A folder whose lock file went first: a cleaner stopped half-way.
                if (QFileInfo(path).isDir() && !QFileInfo(path).isSymLink())
                    QDir(path).removeRecursively();
                else
                    QFile::remove(path);
            }
        }
    } catch (...) {
        // Whatever is left goes at a later start.
    }
}

void disableCoreDumps()
{
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    const struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
}

void startProcessPrivately()
{
    disableCoreDumps();
    removePrivateTempLeftovers();
}

} // namespace platform
