#include "platform/PrivateTemp.h"

#include "platform/Exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

namespace {

constexpr char kLockSuffix[] = ".lock";
constexpr char kNamingSuffix[] = ".new";
// Deeper than any folder the programs make: what lies below is left rather than risk the stack.
constexpr int kMaxDepth = 64;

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

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A descriptor closed on every way out.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

bool endsWith(const std::string &name, const char *suffix)
{
    const size_t n = std::strlen(suffix);
    return name.size() > n && name.compare(name.size() - n, n, suffix) == 0;
}

// The name of a process's folder as ProcessFolder makes it: the pid, "-", 16 hexadecimal digits.
// Nothing else in the root is the cleaner's to remove.
bool isFolderName(const std::string &name)
{
    const size_t dash = name.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 10 || name.size() != dash + 17)
        return false;
    for (size_t i = 0; i < dash; ++i)
        if (name[i] < '0' || name[i] > '9')
            return false;
    for (size_t i = dash + 1; i < name.size(); ++i)
        if (!std::isxdigit(static_cast<unsigned char>(name[i])))
            return false;
    return true;
}

// The names in the folder open as fd (the descriptor stays open).
std::vector<std::string> entriesOf(int fd)
{
    std::vector<std::string> names;
    const int own = ::dup(fd);
    if (own < 0)
        return names;
    DIR *dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

// Removes the entry name of the folder open as dirFd without following a link anywhere: a folder
// is emptied through descriptors opened below it, anything else (a link too) is unlinked itself.
void removeEntry(int dirFd, const std::string &name, int depth = 0)
{
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    if (!S_ISDIR(st.st_mode)) {
        ::unlinkat(dirFd, name.c_str(), 0);
        return;
    }
    if (depth >= kMaxDepth)
        return;
    {
        const Descriptor folder(::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder.get() < 0)
            return;
        for (const std::string &inner : entriesOf(folder.get()))
            removeEntry(folder.get(), inner, depth + 1);
    }
    ::unlinkat(dirFd, name.c_str(), AT_REMOVEDIR);
}

// Opens the root as it is (no link followed) and says why it cannot be used, or nothing. A root of
// ours that others may only read or enter is closed through the descriptor; one that is a link, not
// a folder, not ours, or open to writes by others is refused and left as it is: what others could
// plant there is never trusted.
int openRoot(const QString &root, QString &why)
{
    const int fd = ::open(native(root).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        why = error == ELOOP || error == ENOTDIR ? QStringLiteral("это ссылка или файл, а не папка") : systemText(error);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        why = systemText(errno);
    else if (st.st_uid != ::getuid())
        why = QStringLiteral("папка принадлежит другому пользователю");
    else if ((st.st_mode & 022) != 0)
        why = QStringLiteral("в папку могут писать другие пользователи");
    else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0)
        why = systemText(errno);
    if (!why.isEmpty()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int openRootOrRaise(const QString &root)
{
    QString why;
    const int fd = openRoot(root, why);
    if (fd < 0)
        throw Exception(QStringLiteral("Папка временных файлов %1 не используется: %2. В ней ничего не изменено.")
                            .arg(QDir::toNativeSeparators(root), why));
    return fd;
}

// A real folder (no link) of this user that nobody else may enter.
bool isPrivateFolder(const QString &path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()
           && (st.st_mode & 077) == 0;
}

class ProcessFolder
{
public:
    ProcessFolder() : root_(openRootOrRaise(privateTempRoot()))
    {
        char hex[17];
        std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(QRandomGenerator::system()->generate64()));
        name_ = std::to_string(::getpid()) + '-' + hex;
        lock_ = name_ + kLockSuffix;
        path_ = privateTempRoot() + QLatin1Char('/') + QString::fromStdString(name_);
        // The lock file is locked under a name no cleaner removes while it is locked, then renamed:
        // a cleaner never sees it unlocked. The folder comes after it, so a folder without its lock
        // file is a leftover.
        const std::string naming = lock_ + kNamingSuffix;
        fd_ = ::openat(root_.get(), naming.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0 || ::renameat(root_.get(), naming.c_str(), root_.get(), lock_.c_str()) != 0
            || ::mkdirat(root_.get(), name_.c_str(), 0700) != 0) {
            const QString why = systemText(errno);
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
        removeEntry(root_.get(), name_);
        ::unlinkat(root_.get(), lock_.c_str(), 0);
        ::unlinkat(root_.get(), (lock_ + kNamingSuffix).c_str(), 0);
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    Descriptor root_;
    std::string name_;
    std::string lock_;
    QString path_;
    int fd_ = -1;
};

// Runs remove() when the entry name of the root is a lock file nobody holds (its process ended).
template<typename Remove>
void whenUnlocked(int rootFd, const std::string &name, Remove remove)
{
    const Descriptor fd(::openat(rootFd, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
        remove();
}

bool exists(int rootFd, const std::string &name)
{
    struct stat st {};
    return ::fstatat(rootFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

QString privateTempRoot()
{
    const QString root = rootPath();
    if (root.isEmpty())
        throw Exception(QStringLiteral("Не найдена папка данных пользователя для временных файлов"));
    QDir().mkpath(QFileInfo(root).path());
    // Made closed to others; one that is there already is taken only as openRoot allows.
    if (::mkdir(native(root).constData(), 0700) != 0 && errno != EEXIST)
        throw Exception(QStringLiteral("Не удалось создать папку временных файлов %1: %2")
                            .arg(QDir::toNativeSeparators(root), systemText(errno)));
    const Descriptor check(openRootOrRaise(root));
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

void openUnnamedTempFile(QFile &file)
{
    const QByteArray folder = native(PrivateTempDir());
    int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // A file system without unnamed files: a named one, whose name goes at once.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        QByteArray name = folder + "/unnamed-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0 && ::unlink(name.constData()) != 0) {
            const int error = errno;
            ::close(fd);
            errno = error;
            fd = -1;
        }
    }
    if (fd < 0)
        throw Exception(QStringLiteral("Не удалось создать временный файл: ") + systemText(errno));
    if (!file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw Exception(QStringLiteral("Не удалось создать временный файл: ") + file.errorString());
    }
}

void removePrivateTempLeftovers()
{
    try {
        const QString root = rootPath();
        if (root.isEmpty())
            return;
        QString why;
        const Descriptor rootFd(openRoot(root, why));
        if (rootFd.get() < 0)
            return;
        const std::string lock = kLockSuffix;
        const std::string naming = lock + kNamingSuffix;
        for (const std::string &name : entriesOf(rootFd.get())) {
            if (endsWith(name, naming.c_str()) && isFolderName(name.substr(0, name.size() - naming.size()))) {
                whenUnlocked(rootFd.get(), name, [&] { ::unlinkat(rootFd.get(), name.c_str(), 0); });
            } else if (endsWith(name, kLockSuffix) && isFolderName(name.substr(0, name.size() - lock.size()))) {
                whenUnlocked(rootFd.get(), name, [&] {
                    removeEntry(rootFd.get(), name.substr(0, name.size() - lock.size()));
                    ::unlinkat(rootFd.get(), name.c_str(), 0);
                });
            } else if (isFolderName(name) && !exists(rootFd.get(), name + lock)) {
                // A folder whose lock file went first: a cleaner stopped half-way.
                removeEntry(rootFd.get(), name);
            }
        }
    } catch (...) {
        // Whatever is left goes at a later start.
    }
}

void removeOldTemporaryFiles(const QString &folder, const QString &nameFilter)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList({nameFilter}, QDir::Files | QDir::System | QDir::Hidden))
        ::unlink(native(dir.filePath(name)).constData());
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
