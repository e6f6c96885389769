/*
 * Reads members out of zip archives and builds archives of a single member, on top of libzip. Both
 * ZipReader constructors check the declared member count and then hand a libzip source to open();
 * afterwards members are addressed by index, and read() is readInPieces() collecting into one
 * array. On the writing side zipMemberBytes() builds the archive in memory and writeZipMember()
 * puts those bytes into a file. Failures are raised as EZipError, and the RAII holders release the
 * libzip objects on the way out.
 */
#include "platform/ZipMember.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "platform/ZipArchiveIo.h"
#include "platform/ZipEndRecords.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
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

// Takes the error kept inside the archive. Its text is copied into the exception before unwinding
// discards za, so callers may throw this while za is still held.
EZipError zipError(const QString &archivePath, const QString &what, zip_t *za)
{
    return zipError(archivePath, what, zip_get_error(za));
}

} // namespace

ZipReader::ZipReader(const QString &path, qint64 archiveLimit) : path_(path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EZipError(QStringLiteral("Архив \"%1\" не открывается: %2").arg(nativePath(path), file.errorString()));
    // The two bounds are checked from the file itself, the size first, as it needs no reading;
    // only an archive within both reaches libzip.
    if (file.size() > archiveLimit)
        throw EZipError(sizeLimit::tooLargeText(QStringLiteral("Архив \"%1\"").arg(nativePath(path)), archiveLimit));
    if (declaredMemberCount(file) > kMaxMembers)
        throw EZipError(QStringLiteral("Архив \"%1\": %2").arg(nativePath(path), tooManyMembersText()));
    file.close();
    // The archive stays in its file: libzip reads its directory and what a member needs.
    ErrorHolder err;
    const QByteArray local = QFile::encodeName(path);
    // Start 0 and length -1 make the source cover the whole file.
    open(zip_source_file_create(local.constData(), 0, -1, &err.error), &err.error);
}

ZipReader::ZipReader(const QByteArray &bytes, const QString &name) : path_(name), bytes_(bytes)
{
    if (declaredMemberCount(bytes_) > kMaxMembers)
        throw EZipError(QStringLiteral("Архив \"%1\": %2").arg(nativePath(name), tooManyMembersText()));
    ErrorHolder err;
    // The source points at the member bytes_, not at the parameter, and the 0 tells libzip not to
    // free it. bytes_ must therefore stay unchanged as long as za_ is open.
    open(zip_source_buffer_create(bytes_.constData(), zip_uint64_t(bytes_.size()), 0, &err.error), &err.error);
}

void ZipReader::open(zip_source_t *source, zip_error_t *sourceError)
{
    Source src(source);
    if (!src)
        fail(QStringLiteral("не читается"), sourceError);
    ErrorHolder err;
    // libzip takes over the source only when opening succeeds; on failure it is still ours and src
    // frees it. ZIP_CHECKCONS adds stricter consistency checks, so an archive that contradicts
    // itself is refused here.
    za_.reset(zip_open_from_source(src.get(), ZIP_RDONLY | ZIP_CHECKCONS, &err.error));
    if (!za_)
        fail(QStringLiteral("не читается"), &err.error);
    zip_source_keep(src.get()); // the archive holds a reference now; ours is dropped by Source
}

void ZipReader::fail(const QString &what, zip_error_t *error) const
{
    throw zipError(path_, what, error);
}

qint64 ZipReader::count() const
{
    return zipio::memberCount(za_.get());
}

QString ZipReader::name(qint64 index) const
{
    return zipio::memberName(za_.get(), index);
}

qint64 ZipReader::find(const QString &name) const
{
    return zipio::findMember(za_.get(), name);
}

bool ZipReader::isLink(qint64 index) const
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // For entries made on Unix the upper 16 bits hold the file mode: attributes 0xA1FF0000 give
    // mode 0xA1FF, whose type bits 0xA000 mean a symbolic link. When the attributes cannot be read
    // the answer is false.
    return zip_file_get_external_attributes(za_.get(), zip_uint64_t(index), 0, &opsys, &attributes) == 0
           && opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

QByteArray ZipReader::read(qint64 index, qint64 limit, const QByteArray &password) const
{
    QByteArray data;
    // The size passed to start is already within limit, so the reservation is bounded and the
    // appends need not reallocate.
    readInPieces(
        index, limit,
        [&data](qint64 size) { data.reserve(qsizetype(size)); },
        [&data](const char *piece, qint64 size) { data.append(piece, qsizetype(size)); }, password);
    return data;
}

void ZipReader::readInPieces(qint64 index, qint64 limit, const std::function<void(qint64 size)> &start,
                             const std::function<void(const char *data, qint64 size)> &write,
                             const QByteArray &password) const
{
    const QString member = name(index);
    zip_stat_t st;
    zip_stat_init(&st);
    // The size must be known as well as the call succeed: the limit check, the buffer and the loop
    // below all rest on st.size.
    if (zip_stat_index(za_.get(), zip_uint64_t(index), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        fail(member, zip_get_error(za_.get()));
    // The declared size is checked before anything is allocated for it.
    if (st.size > zip_uint64_t(limit))
        throw EZipError(sizeLimit::tooLargeText(
            QStringLiteral("Архив \"%1\": файл %2").arg(nativePath(path_), member), limit));

    // An empty password is passed as null, meaning none given; an encrypted member then fails to
    // open and ends in fail().
    MemberFile file(zip_fopen_index_encrypted(za_.get(), zip_uint64_t(index), 0,
                                              password.isEmpty() ? nullptr : password.constData()));
    if (!file)
        fail(member, zip_get_error(za_.get()));
    // A member whose size lies fails in libzip without an error of its own ("No error"): the
    // message says what is wrong instead.
    const auto failRead = [&](bool longer) {
        zip_error_t *error = zip_file_get_error(file.get());
        if (zip_error_code_zip(error) != ZIP_ER_OK)
            fail(member, error);
        throw EZipError(QStringLiteral("Архив \"%1\": файл %2 распаковывается %3, чем указано в архиве (%4 байт)")
                            .arg(nativePath(path_), member,
                                 longer ? QStringLiteral("в большее число байт") : QStringLiteral("в меньшее число байт"))
                            .arg(qulonglong(st.size)));
    };
    if (start)
        start(qint64(st.size));
    constexpr zip_uint64_t kPiece = 1024 * 1024;
    // The buffer is never larger than the member. A member of 2.5 MiB comes in pieces of 1, 1 and
    // 0.5 MiB; an empty one gets an empty buffer, skips the loop and never calls write.
    QByteArray piece(qsizetype(std::min<zip_uint64_t>(kPiece, st.size)), Qt::Uninitialized);
    zip_uint64_t done = 0;
    while (done < st.size) {
        const zip_int64_t n =
            zip_fread(file.get(), piece.data(), std::min<zip_uint64_t>(zip_uint64_t(piece.size()), st.size - done));
        // Zero counts as failure too: the loop runs only while declared bytes are still owed, so
        // an end of data here means the member is shorter than declared.
        if (n <= 0)
            failRead(false);
        write(piece.constData(), n);
        done += zip_uint64_t(n);
    }
    // Reading to the end makes libzip compare the checksum; a member that unpacks to more than it
    // declares is refused at its first extra byte.
    char probe;
    if (zip_fread(file.get(), &probe, 1) != 0)
        failRead(true);
}

QByteArray readZipMember(const QString &archivePath, const QString &memberName, const QByteArray &password,
                         qint64 limit)
{
    // With a limit of 1 MiB the archive may have 2162688 bytes; the fixed 64 KiB leaves room for
    // headers even when limit is tiny.
    const ZipReader zip(archivePath, 2 * limit + 64 * 1024);
    const qint64 index = zip.find(memberName);
    if (index < 0)
        throw EZipError(QStringLiteral("Архив \"%1\": нет файла %2").arg(nativePath(archivePath), memberName));
    return zip.read(index, limit, password);
}

QByteArray zipMemberBytes(const QString &memberName, const QByteArray &data, const QByteArray &password,
                          bool encrypted, const QString &archivePath)
{
    ErrorHolder err;
    // An empty memory buffer that libzip writes the finished archive into. It is declared before
    // za, so it outlives the archive during unwinding.
    Source target(zip_source_buffer_create(nullptr, 0, 0, &err.error));
    if (!target)
        throw zipError(archivePath, QStringLiteral("не создаётся"), &err.error);
    zip_source_keep(target.get()); // kept past zip_close to fetch the archive's bytes

    Archive za(zip_open_from_source(target.get(), ZIP_TRUNCATE, &err.error));
    if (!za) {
        zip_source_free(target.get()); // drop the reference meant for the archive
        throw zipError(archivePath, QStringLiteral("не создаётся"), &err.error);
    }
    // The data is referenced, not copied, and is read only when zip_close compresses it, so it
    // must stay alive until then.
    zip_source_t *content = zip_source_buffer(za.get(), data.constData(), zip_uint64_t(data.size()), 0);
    if (!content)
        throw zipError(archivePath, QStringLiteral("не создаётся"), za.get());
    const QByteArray name = memberName.toUtf8();
    const zip_int64_t index = zip_file_add(za.get(), name.constData(), content, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        // Adding hands content to the archive only on success; after a failure it has to be freed
        // here.
        zip_source_free(content);
        throw zipError(archivePath, QStringLiteral("не создаётся"), za.get());
    }
    if (zip_set_file_compression(za.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 9) != 0
        || (encrypted
            && zip_file_set_encryption(za.get(), zip_uint64_t(index), ZIP_EM_TRAD_PKWARE, password.constData()) != 0))
        throw zipError(archivePath, QStringLiteral("не создаётся"), za.get());
    // The compression and encryption happen in this call. If it fails the archive stays open and
    // za discards it.
    if (zip_close(za.get()) != 0)
        throw zipError(archivePath, QStringLiteral("не создаётся"), za.get());
    za.release(); // closed and freed by zip_close

    zip_stat_t st;
    zip_stat_init(&st);
    // The kept source now holds the finished archive; it has to be opened before it can be read.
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
                    const QByteArray &password, bool ownerOnly)
{
    // Built completely before the file is touched, so a failure in zipMemberBytes() leaves an
    // existing archive as it was.
    const QByteArray archive = zipMemberBytes(memberName, data, password, true, archivePath);
    QSaveFile out(archivePath);
    // The order matters: permissions are narrowed on the temporary file before any data goes in,
    // and commit() renames it only after a full write. If a step fails the rest are skipped and
    // the old file stays.
    if (!out.open(QIODevice::WriteOnly) || (ownerOnly && !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        || out.write(archive) != archive.size() || !out.commit())
        throw EZipError(QStringLiteral("Не удалось записать файл \"%1\": %2").arg(nativePath(archivePath), out.errorString()));
}

} // namespace platform
