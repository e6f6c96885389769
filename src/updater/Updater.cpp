#include "updater/Updater.h"

#include "globals/OstvelWin.h"
#include "platform/Dialogs.h"
#include "platform/ZipArchiveIo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QThread>

#include <sys/stat.h>
#include <zip.h>

#include <memory>

namespace {

const QString kDownLoad = QStringLiteral("DownLoad");
const QString kData = QStringLiteral("data");
const QString kMainProgram = QStringLiteral("Dozazi");

// Help pages, one per help keyword, in place of the single compiled help file.
const char *const kHelpPages[] = {"index",  "spisok", "redaktir", "pechat", "sinhron",   "polzov",
                                  "nastr",  "poisk",  "tovar",    "ispolzov", "spiskikontr"};

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A downloaded file's name may only name a file directly inside DownLoad/ and data/.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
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

void writeFile(const QString &path, const QByteArray &data, bool executable)
{
    QSaveFile out(path);
    bool ok = out.open(QIODevice::WriteOnly) && out.write(data) == data.size();
    if (ok && executable) {
        QFileDevice::Permissions p = out.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser;
        if (p & QFileDevice::ReadGroup)
            p |= QFileDevice::ExeGroup;
        if (p & QFileDevice::ReadOther)
            p |= QFileDevice::ExeOther;
        ok = out.setPermissions(p);
    }
    if (!ok || !out.commit())
        throw EUpdaterError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(nativePath(path), out.errorString()));
}

EUpdaterError damaged(const QString &archivePath, zip_error_t *error)
{
    return EUpdaterError(QStringLiteral("Архив \"%1\" повреждён: %2")
                             .arg(nativePath(archivePath), platform::zipio::zipText(error)));
}

// The bytes of each member, in the order given; an absent member gives an empty array. Every
// member found is read whole with its checksum verified, so a damaged archive raises before
// anything is written.
QList<QByteArray> readMembers(const QString &archivePath, const QList<UpdateMember> &members)
{
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly))
        throw EUpdaterError(QStringLiteral("Архив \"%1\" не открывается: %2").arg(nativePath(archivePath), file.errorString()));
    const QByteArray bytes = file.readAll();
    file.close();

    platform::zipio::ErrorHolder holder;
    zip_error_t *error = &holder.error;
    zip_source_t *source = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, error);
    if (!source)
        throw damaged(archivePath, error);
    platform::zipio::Archive za(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, error));
    if (!za) {
        zip_source_free(source);
        throw damaged(archivePath, error);
    }

    QList<QByteArray> contents;
    for (const UpdateMember &m : members) {
        const QByteArray name = m.member.toUtf8();
        const zip_int64_t index = zip_name_locate(za.get(), name.constData(), ZIP_FL_NOCASE);
        if (index < 0) {
            contents.append(QByteArray());
            continue;
        }
        // A member stored as a link has the link's target as its content: not a file to install.
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip_file_get_external_attributes(za.get(), zip_uint64_t(index), 0, &opsys, &attributes) == 0
            && opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK)
            throw EUpdaterError(QStringLiteral("Архив \"%1\": %2 — ссылка, а не файл").arg(nativePath(archivePath), m.member));

        platform::zipio::MemberFile member(zip_fopen_index(za.get(), zip_uint64_t(index), 0));
        if (!member)
            throw damaged(archivePath, zip_get_error(za.get()));
        QByteArray data;
        char chunk[65536];
        for (;;) {
            // Reading to the end makes libzip compare the checksum.
            const zip_int64_t n = zip_fread(member.get(), chunk, sizeof chunk);
            if (n < 0)
                throw damaged(archivePath, zip_file_get_error(member.get()));
            if (n == 0)
                break;
            data.append(chunk, qsizetype(n));
        }
        contents.append(data);
    }
    return contents;
}

void installArchive(const UpdateEntry &entry, const QString &root)
{
    if (!isPlainFileName(entry.archiveName))
        throw EUpdaterError(QStringLiteral("Недопустимое имя файла обновления: \"%1\"").arg(entry.text));
    const QString archivePath = checkedPath(root, kDownLoad + QLatin1Char('/') + entry.archiveName);
    if (!QFileInfo(archivePath).isFile())
        throw EUpdaterError(QStringLiteral("Файл обновления не найден: %1").arg(nativePath(archivePath)));

    const QList<UpdateMember> members = UpdateMembers(entry.updateKind());
    // Every destination is checked before the first file is written.
    QStringList destinations;
    for (const UpdateMember &m : members)
        destinations.append(checkedPath(root, m.destination));
    const QList<QByteArray> contents = readMembers(archivePath, members);

    for (qsizetype i = 0; i < members.size(); ++i) {
        if (contents[i].isEmpty())
            platform::showMessage(platform::MsgKind::Warning,
                                  QStringLiteral("В архиве не обнаружен файл ") + members[i].member, platform::mbOK);
        else
            writeFile(destinations[i], contents[i], members[i].executable);
    }
}

void copyFile(const UpdateEntry &entry, const QString &root) noexcept
{
    try {
        if (!isPlainFileName(entry.archiveName))
            return;
        const QString source = checkedPath(root, kDownLoad + QLatin1Char('/') + entry.archiveName);
        const QString target = checkedPath(root, kData + QLatin1Char('/') + entry.archiveName);
        QFile in(source);
        if (!in.open(QIODevice::ReadOnly))
            return;
        const QByteArray data = in.readAll();
        if (in.error() != QFileDevice::NoError)
            return;
        writeFile(target, data, false);
    } catch (...) {
        // A failed dictionary copy is silent; the next update check offers the file again.
    }
}

} // namespace

UpdateKind UpdateEntry::updateKind() const
{
    if (kind == QLatin1String("program"))
        return UpdateKind::Program;
    if (kind == QLatin1String("restorator"))
        return UpdateKind::Restorator;
    if (kind == QLatin1String("support"))
        return UpdateKind::Support;
    return UpdateKind::File;
}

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
            members.append(toData(QStringLiteral("help/%1.html").arg(QLatin1String(page))));
        members.append(toData(QStringLiteral("SearchTemplate.docx")));
        return members;
    }
    case UpdateKind::File:
        break;
    }
    return {};
}

UpdateEntry ParseUpdateEntry(const QString &entry)
{
    const QString percent = QStringLiteral("%");
    const QString star = QStringLiteral("*");
    UpdateEntry e;
    e.text = entry;
    e.kind = BeforeNthW(percent, entry, 1, 0, true);
    e.archiveName = BeforeNthW(star, AfterNthW(QStringLiteral("/"), entry, 0, 0, true), 1, 0, true);
    e.version = AfterNthW(star, entry, 1, 0, true);
    return e;
}

QList<UpdateEntry> ParseUpdateCommandLine(const QString &commandLine)
{
    const QString comma = QStringLiteral(",");
    const int count = int(commandLine.count(QLatin1Char(','))) + 1;
    QList<UpdateEntry> entries;
    for (int k = 1; k <= count; ++k)
        entries.append(ParseUpdateEntry(WordNW(commandLine, comma, k)));
    return entries;
}

void InstallUpdateEntry(const UpdateEntry &entry, const QString &programFolder)
{
    if (entry.updateKind() == UpdateKind::File) {
        try {
            copyFile(entry, canonicalRoot(programFolder));
        } catch (...) {
        }
        return;
    }
    installArchive(entry, canonicalRoot(programFolder));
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
    // Time for the main program to end and free its files.
    hooks.wait(5000);
    try {
        for (const UpdateEntry &entry : ParseUpdateCommandLine(commandLine))
            InstallUpdateEntry(entry, programFolder);
    } catch (const std::exception &e) {
        try {
            platform::showMessage(platform::MsgKind::Error, platform::errorMessage(e), platform::mbOK);
        } catch (...) {
        }
        return 1;
    }
    hooks.wait(2000);
    const QString folder = QDir::cleanPath(programFolder);
    return hooks.start(folder + QLatin1Char('/') + kMainProgram, QStringList(), folder) ? 0 : 1;
}
