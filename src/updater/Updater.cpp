#include "updater/Updater.h"

#include "globals/EventIds.h"
#include "globals/StringTools.h"
#include "globals/EventWriter.h"
#include "globals/FileHelpers.h"
#include "platform/Dialogs.h"
#include "platform/EventLog.h"
#include "platform/FileLimits.h"
#include "platform/NamedMutex.h"
#include "platform/SystemError.h"
#include "platform/WaitingUpdates.h"
#include "platform/ZipArchiveIo.h"
#include "platform/ZipEndRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <sys/stat.h>
#include <zip.h>

#include <memory>

namespace {

const QString kDownLoad = QStringLiteral("DownLoad");
const QString kData = QStringLiteral("data");
const QString kHelp = QStringLiteral("help/");
const QString kMainProgram = QStringLiteral("Dozazi");

// Help pages, one per help keyword, in place of the single compiled help file.
const char *const kHelpPages[] = {"index",  "spisok", "redaktir", "pechat", "sinhron",   "polzov",
                                  "nastr",  "poisk",  "tovar",    "ispolzov", "spiskikontr"};

// The piece of a member unpacked at a time.
constexpr qsizetype kPiece = 1024 * 1024;

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A help page the support archive may bring besides the fixed ones: letters, digits, "_", "-"
// and "." only, not hidden, ending in ".html".
bool isHelpPageName(const QString &name)
{
    if (name.size() <= 5 || name.startsWith(QLatin1Char('.'))
        || !name.endsWith(QLatin1String(".html"), Qt::CaseInsensitive))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_'
                           || u == '-' || u == '.';
        if (!plain)
            return false;
    }
    return true;
}

// The program folder with every link resolved; raises when it does not exist.
QString canonicalRoot(const QString &programFolder)
{
    const QString root = QFileInfo(programFolder).canonicalFilePath();
    if (root.isEmpty())
        throw EUpdaterError(QStringLiteral("Папка программы не найдена: %1").arg(nativePath(programFolder)));
    return root;
}

// root + "/" + relative, when its folder exists as the program folder's own sub-folder (no link on
// the way) and the path is not a link or a folder. Raises otherwise.
QString checkedPath(const QString &root, const QString &relative)
{
    const QString path = root + QLatin1Char('/') + relative;
    const QFileInfo file(path);
    const QString folder = file.absolutePath();
    const QFileInfo folderInfo(folder);
    if (!folderInfo.isDir())
        throw EUpdaterError(QStringLiteral("Папка не найдена: %1").arg(nativePath(folder)));
    if (folderInfo.canonicalFilePath() != QDir::cleanPath(folder) || file.isSymLink()
        || (file.exists() && !file.isFile()))
        throw EUpdaterError(QStringLiteral("Недопустимое место файла: %1").arg(nativePath(path)));
    return path;
}

// An update archive open for reading from its file; shared by the contents staged from it, which
// are read when the set is committed.
using UpdateArchive = std::shared_ptr<zip_t>;

[[noreturn]] void zipFailure(const QString &archivePath, const QString &what, zip_error_t *error)
{
    throw EUpdaterError(
        QStringLiteral("Архив \"%1\": %2: %3").arg(nativePath(archivePath), what, platform::zipio::zipText(error)));
}

UpdateArchive openArchive(const QString &path)
{
    // Only the archive's directory is held in memory; its size bounds that.
    if (QFileInfo(path).size() > platform::sizeLimit::kUpdateArchive)
        throw EUpdaterError(platform::sizeLimit::tooLargeText(QStringLiteral("Архив \"%1\"").arg(nativePath(path)),
                                                              platform::sizeLimit::kUpdateArchive));
    // Nor does it declare more members than any reader of ours takes (help pages included).
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && platform::zipio::declaredMemberCount(file) > platform::zipio::kMaxMembers)
        throw EUpdaterError(
            QStringLiteral("Архив \"%1\": %2").arg(nativePath(path), platform::zipio::tooManyMembersText()));
    file.close();
    platform::zipio::ErrorHolder err;
    const QByteArray name = QFile::encodeName(path);
    platform::zipio::Source src(zip_source_file_create(name.constData(), 0, 0, &err.error));
    if (!src)
        zipFailure(path, QStringLiteral("не читается"), &err.error);
    zip_t *za = zip_open_from_source(src.get(), ZIP_RDONLY | ZIP_CHECKCONS, &err.error);
    if (!za)
        zipFailure(path, QStringLiteral("не читается"), &err.error);
    src.release(); // the archive owns the source now
    return UpdateArchive(za, zip_discard);
}

// True when the member is stored as a symbolic link (its content is the link's target).
bool isLinkMember(zip_t *za, zip_uint64_t index)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    return zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) == 0 && opsys == ZIP_OPSYS_UNIX
           && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The member's content, unpacked in pieces when the set is committed; libzip verifies its checksum
// at its end. It may not unpack to more or less than the size declared (and counted) for it.
platform::InstallSet::ContentSource memberContent(const UpdateArchive &archive, const QString &archivePath,
                                                  zip_uint64_t index, zip_uint64_t size)
{
    return [archive, archivePath, index, size](const platform::InstallSet::ContentWriter &write) {
        const QString member = platform::zipio::memberName(archive.get(), qint64(index));
        const platform::zipio::MemberFile file(zip_fopen_index(archive.get(), index, 0));
        if (!file)
            zipFailure(archivePath, member, zip_get_error(archive.get()));
        QByteArray piece(kPiece, Qt::Uninitialized);
        zip_uint64_t done = 0;
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), piece.data(), zip_uint64_t(piece.size()));
            if (n < 0)
                zipFailure(archivePath, member, zip_file_get_error(file.get()));
            if (n == 0)
                break;
            done += zip_uint64_t(n);
            if (done > size)
                break;
            write(piece.constData(), n);
        }
        if (done != size)
            throw EUpdaterError(QStringLiteral("Архив \"%1\": %2: размер не совпадает с указанным в архиве")
                                    .arg(nativePath(archivePath), member));
    };
}

// The fixed members of the kind, and for the support archive every further help page it holds.
QList<UpdateMember> archiveMembers(UpdateKind kind, zip_t *za)
{
    QList<UpdateMember> members = UpdateMembers(kind);
    if (kind != UpdateKind::Support)
        return members;
    QSet<QString> known;
    for (const UpdateMember &m : std::as_const(members))
        known.insert(m.member.toLower());
    const qint64 count = platform::zipio::memberCount(za);
    for (qint64 i = 0; i < count; ++i) {
        const QString name = platform::zipio::memberName(za, i);
        if (!name.startsWith(kHelp, Qt::CaseInsensitive) || known.contains(name.toLower()))
            continue;
        const QString page = name.mid(kHelp.size());
        if (!isHelpPageName(page))
            continue;
        known.insert(name.toLower());
        members.append(UpdateMember{name, kData + QLatin1Char('/') + kHelp + page, false});
    }
    return members;
}

void stageArchive(const UpdateEntry &entry, const QString &root, platform::InstallSet &set, UpdateBudget &budget)
{
    if (!IsPlainFileName(entry.archiveName))
        throw EUpdaterError(QStringLiteral("Недопустимое имя файла обновления: \"%1\"").arg(entry.text));
    const QString archivePath = checkedPath(root, kDownLoad + QLatin1Char('/') + entry.archiveName);
    if (!QFileInfo(archivePath).isFile())
        throw EUpdaterError(QStringLiteral("Файл обновления не найден: %1").arg(nativePath(archivePath)));

    const UpdateArchive archive = openArchive(archivePath);
    zip_t *za = archive.get();
    const QList<UpdateMember> members = archiveMembers(entry.updateKind(), za);
    // Every destination and every member's kind and size are checked before anything of the
    // archive is unpacked; the contents are unpacked (and their checksums verified) when the set
    // is committed, where a damaged member rolls the whole set back.
    struct Planned
    {
        UpdateMember member;
        zip_int64_t index = -1;
        zip_uint64_t size = 0;
    };
    QList<Planned> plan;
    for (const UpdateMember &m : members) {
        checkedPath(root, m.destination);
        Planned p{m};
        p.index = platform::zipio::findMember(za, m.member);
        if (p.index >= 0) {
            // A member stored as a link has the link's target as its content: not a file to install.
            if (isLinkMember(za, zip_uint64_t(p.index)))
                throw EUpdaterError(
                    QStringLiteral("Архив \"%1\": %2 — ссылка, а не файл").arg(nativePath(archivePath), m.member));
            zip_stat_t st;
            zip_stat_init(&st);
            if (zip_stat_index(za, zip_uint64_t(p.index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
                zipFailure(archivePath, m.member, zip_get_error(za));
            if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
                throw EUpdaterError(QStringLiteral("Архив \"%1\": %2 зашифрован").arg(nativePath(archivePath), m.member));
            if (st.size > zip_uint64_t(platform::sizeLimit::kUpdateArchive))
                throw EUpdaterError(platform::sizeLimit::tooLargeText(
                    QStringLiteral("Архив \"%1\": файл %2").arg(nativePath(archivePath), m.member),
                    platform::sizeLimit::kUpdateArchive));
            p.size = st.size;
        }
        plan.append(p);
    }
    for (const Planned &p : std::as_const(plan)) {
        if (p.index < 0 || p.size == 0) {
            platform::showMessage(platform::MsgKind::Warning,
                                  QStringLiteral("В архиве не обнаружен файл ") + p.member.member, platform::mbOK);
            continue;
        }
        budget.take(qint64(p.size));
        set.add(p.member.destination, memberContent(archive, archivePath, zip_uint64_t(p.index), p.size),
                p.member.executable);
    }
}

void stageDictionary(const UpdateEntry &entry, const QString &root, platform::InstallSet &set, UpdateBudget &budget)
{
    QString source;
    QString target;
    try {
        source = checkedPath(root, kDownLoad + QLatin1Char('/') + entry.archiveName);
        target = checkedPath(root, kData + QLatin1Char('/') + entry.archiveName);
    } catch (const EUpdaterError &) {
        return; // a failed dictionary copy is silent; the next update check offers the file again
    }
    auto in = std::make_shared<QFile>(source);
    if (!in->open(QIODevice::ReadOnly))
        return;
    if (in->size() > platform::sizeLimit::kDataFile)
        throw EUpdaterError(platform::sizeLimit::tooLargeText(QStringLiteral("Файл \"%1\"").arg(nativePath(source)),
                                                              platform::sizeLimit::kDataFile));
    budget.take(in->size());
    set.add(kData + QLatin1Char('/') + entry.archiveName, platform::FileContent(in, in->size()), false);
}

} // namespace

QList<UpdateMember> UpdateMembers(UpdateKind kind)
{
    const QString data = kData + QLatin1Char('/');
    auto toData = [&](const QString &member) { return UpdateMember{member, data + member, false}; };
    switch (kind) {
    case UpdateKind::Program:
        return {{kMainProgram, kMainProgram, true}};
    case UpdateKind::Restorator:
        // The updater itself is put in place by the worker; the database engine and the dialog
        // library are part of the system's installation, not of the archive.
        return {{QStringLiteral("Tamblor"), QStringLiteral("Tamblor"), true},
                toData(QStringLiteral("AnotherFull.fr3")),
                toData(QStringLiteral("GreenFull.fr3")),
                toData(QStringLiteral("SearchReport.fr3")),
                toData(QStringLiteral("XoqRussiaMessages.xml")),
                toData(QStringLiteral("StorageCarnet.xml"))};
    case UpdateKind::Support: {
        QList<UpdateMember> members;
        for (const char *page : kHelpPages)
            members.append(toData(kHelp + QLatin1String(page) + QStringLiteral(".html")));
        members.append(toData(QStringLiteral("SearchTemplate.docx")));
        return members;
    }
    case UpdateKind::Dictionary:
    case UpdateKind::Unknown:
        break;
    }
    return {};
}

void UpdateBudget::take(qint64 size)
{
    if (size < 0 || size > limit - used)
        throw EUpdaterError(platform::sizeLimit::tooLargeText(QStringLiteral("Обновление"), limit));
    used += size;
}

void StageUpdateEntry(const UpdateEntry &entry, const QString &programFolder, platform::InstallSet &set,
                      UpdateBudget &budget)
{
    if (entry.text.isEmpty())
        return;
    const QString refusal = UpdateEntryRefusal(entry);
    if (!refusal.isEmpty())
        throw EUpdateEntryRefused(refusal);
    const QString root = canonicalRoot(programFolder);
    if (entry.updateKind() == UpdateKind::Dictionary)
        stageDictionary(entry, root, set, budget);
    else
        stageArchive(entry, root, set, budget);
}

void InstallUpdateEntry(const UpdateEntry &entry, const QString &programFolder)
{
    const QString root = canonicalRoot(programFolder);
    platform::InstallSet set(root, platform::UpdateJournalPath(root));
    UpdateBudget budget;
    StageUpdateEntry(entry, root, set, budget);
    set.commit();
}

UpdaterHooks defaultUpdaterHooks()
{
    UpdaterHooks hooks;
    hooks.wait = [](int ms) { QThread::msleep(ulong(ms)); };
    hooks.start = [](const QString &program, const QStringList &arguments, const QString &workingDirectory) {
        return QProcess::startDetached(program, arguments, workingDirectory);
    };
    return hooks;
}

int RunUpdater(const QString &commandLine, const QString &programFolder, const UpdaterHooks &hooks)
{
    const QString folder = QDir::cleanPath(programFolder);
    try {
        const QString root = canonicalRoot(folder);
        // Nothing is written while the main program runs: its files are in use and it would
        // write its own over them at its end. Holding its mutex keeps it from starting meanwhile.
        platform::NamedMutexLock mainProgram;
        const quint32 locked = mainProgram.acquire(
            platform::namedMutexPath(SingleInstanceMutexName(), root + QLatin1Char('/') + kData),
            hooks.mainProgramTimeout, 250, hooks.wait);
        if (locked == platform::kErrorTimeout)
            throw EUpdaterError(QStringLiteral("Программа %1 не завершилась: обновление не установлено").arg(kMainProgram));
        if (locked != 0)
            throw EUpdaterError(QStringLiteral("Не удалось дождаться завершения программы %1: %2")
                                    .arg(kMainProgram, SystemErrorText(locked)));
        const QString journal = platform::UpdateJournalPath(root);
        platform::RecoverInstall(root, journal);
        platform::InstallSet set(root, journal);
        UpdateBudget budget;
        budget.limit = hooks.installLimit;
        QStringList staged;
        for (const UpdateEntry &entry : ParseUpdateCommandLine(commandLine)) {
            try {
                StageUpdateEntry(entry, root, set, budget);
                staged.append(entry.text);
            } catch (const EUpdateEntryRefused &e) {
                // One unusable entry must not cost the others nor leave the user without the program.
                WriteEventLog(platform::productTitle(), platform::EventError, EventCategory::Transfer, EventId::ProgramMessage,
                              {QStringLiteral("[Fenrow] обновление не установлено: ") + platform::errorMessage(e)});
            }
        }
        // The archives installed now wait no longer. The list is part of the set: it changes only
        // when the archives are in place.
        const QStringList waiting = platform::WaitingUpdates(root);
        QStringList still;
        for (const QString &e : waiting)
            if (!staged.contains(e))
                still.append(e);
        if (still.size() != waiting.size()) {
            checkedPath(root, platform::WaitingUpdatesFile());
            set.add(platform::WaitingUpdatesFile(), platform::WaitingUpdatesText(still), false);
        }
        set.commit();
    } catch (const std::exception &e) {
        try {
            platform::showMessage(platform::MsgKind::Error, platform::errorMessage(e), platform::mbOK);
        } catch (...) {
        }
        return 1;
    }
    hooks.wait(2000);
    return hooks.start(folder + QLatin1Char('/') + kMainProgram, QStringList(), folder) ? 0 : 1;
}
