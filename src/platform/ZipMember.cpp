#include "platform/ZipMember.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "platform/ZipArchiveIo.h"

#include <zip.h>

#include <memory>

namespace platform {

namespace {

using namespace zipio;

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

EZipError zipError(const QString &archivePath, const QString &what, zip_error_t *error)
{
    return EZipError(QStringLiteral("Архив \"%1\": %2: %3")
                         .arg(nativePath(archivePath), what, zipText(error)));
}

EZipError zipError(const QString &archivePath, const QString &what, zip_t *za)
{
    return zipError(archivePath, what, zip_get_error(za));
}

} // namespace

QByteArray readZipMember(const QString &archivePath, const QString &memberName, const QByteArray &password)
{
    QFile file(archivePath);
    if (!file.open(QIODevice::ReadOnly))
        throw EZipError(QStringLiteral("Архив \"%1\" не открывается: %2").arg(nativePath(archivePath), file.errorString()));
    const QByteArray bytes = file.readAll();
    file.close();

    ErrorHolder err;
    Source src(zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &err.error));
    if (!src)
        throw zipError(archivePath, QStringLiteral("не читается"), &err.error);
    Archive za(zip_open_from_source(src.get(), ZIP_RDONLY | ZIP_CHECKCONS, &err.error));
    if (!za)
        throw zipError(archivePath, QStringLiteral("не читается"), &err.error);
    zip_source_keep(src.get()); // the archive holds a reference now; ours is dropped by Source

    const QByteArray name = memberName.toUtf8();
    const zip_int64_t index = zip_name_locate(za.get(), name.constData(), ZIP_FL_NOCASE);
    if (index < 0)
        throw zipError(archivePath, QStringLiteral("нет файла %1").arg(memberName), za.get());
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za.get(), zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw zipError(archivePath, memberName, za.get());

    MemberFile member(
        zip_fopen_index_encrypted(za.get(), zip_uint64_t(index), 0, password.constData()));
    if (!member)
        throw zipError(archivePath, memberName, za.get());
    QByteArray data(qsizetype(st.size), Qt::Uninitialized);
    qsizetype done = 0;
    while (done < data.size()) {
        const zip_int64_t n = zip_fread(member.get(), data.data() + done, zip_uint64_t(data.size() - done));
        if (n < 0)
            throw zipError(archivePath, memberName, zip_file_get_error(member.get()));
        if (n == 0)
            break;
        done += n;
    }
    // Reading to the end makes libzip compare the checksum.
    char probe;
    if (done != data.size() || zip_fread(member.get(), &probe, 1) != 0)
        throw zipError(archivePath, memberName, zip_file_get_error(member.get()));
    return data;
}

QByteArray zipMemberBytes(const QString &memberName, const QByteArray &data, const QByteArray &password,
                          bool encrypted, const QString &archivePath)
{
    ErrorHolder err;
    Source target(zip_source_buffer_create(nullptr, 0, 0, &err.error));
    if (!target)
        throw zipError(archivePath, QStringLiteral("не создаётся"), &err.error);
    zip_source_keep(target.get()); // kept past zip_close to fetch the archive's bytes

    Archive za(zip_open_from_source(target.get(), ZIP_TRUNCATE, &err.error));
    if (!za) {
        zip_source_free(target.get()); // drop the reference meant for the archive
        throw zipError(archivePath, QStringLiteral("не создаётся"), &err.error);
    }
    zip_source_t *content = zip_source_buffer(za.get(), data.constData(), zip_uint64_t(data.size()), 0);
    if (!content)
        throw zipError(archivePath, QStringLiteral("не создаётся"), za.get());
    const QByteArray name = memberName.toUtf8();
    const zip_int64_t index = zip_file_add(za.get(), name.constData(), content, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(content);
        throw zipError(archivePath, QStringLiteral("не создаётся"), za.get());
    }
    if (zip_set_file_compression(za.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 9) != 0
        || (encrypted
            && zip_file_set_encryption(za.get(), zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, password.constData()) != 0))
        throw zipError(archivePath, QStringLiteral("не создаётся"), za.get());
    if (zip_close(za.get()) != 0)
        throw zipError(archivePath, QStringLiteral("не создаётся"), za.get());
    za.release(); // closed and freed by zip_close

    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_stat(target.get(), &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || zip_source_open(target.get()) != 0)
        throw zipError(archivePath, QStringLiteral("не создаётся"), zip_source_error(target.get()));
    QByteArray archive(qsizetype(st.size), Qt::Uninitialized);
    const zip_int64_t n = zip_source_read(target.get(), archive.data(), st.size);
    zip_source_close(target.get());
    if (n < 0 || zip_uint64_t(n) != st.size)
        throw zipError(archivePath, QStringLiteral("не создаётся"), zip_source_error(target.get()));

    return archive;
}

void writeZipMember(const QString &archivePath, const QString &memberName, const QByteArray &data,
                    const QByteArray &password)
{
    const QByteArray archive = zipMemberBytes(memberName, data, password, true, archivePath);
    QSaveFile out(archivePath);
    if (!out.open(QIODevice::WriteOnly) || out.write(archive) != archive.size() || !out.commit())
        throw EZipError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(nativePath(archivePath), out.errorString()));
}

} // namespace platform
