/*
 * Opens a zip archive from a path or from bytes and hands out its members as sequential devices
 * that inflate on demand. Both constructors check the declared member count, wrap the input in a
 * libzip source and pass it to openArchive. Each read of a member then goes through readData,
 * which charges the import's shared budget before handing the bytes on. Failures there are stored
 * in the device, because the caller sees just -1; read turns them into exceptions.
 */
#include "platform/OfficePackage.h"

#include "platform/XmlDepth.h"
#include "platform/ZipEndRecords.h"

#include <QDir>
#include <QFile>

#include <zip.h>

namespace platform {

namespace {

using namespace zipio;

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

// ==================================================================== package

OfficePackage::OfficePackage(const QString &path) : path_(path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EOfficePackageError(
            QStringLiteral("Файл \"%1\" не открывается: %2").arg(nativePath(path), file.errorString()));
    // The count is checked before libzip gets the archive, so an oversized directory is refused
    // without being loaded.
    if (declaredMemberCount(file) > kMaxMembers)
        fail(tooManyMembersText());
    file.close();
    ErrorHolder err;
    const QByteArray local = QFile::encodeName(path);
    Source source(zip_source_file_create(local.constData(), 0, -1, &err.error));
    if (!source)
        fail(zipText(&err.error));
    openArchive(source.release());
}

OfficePackage::OfficePackage(const QByteArray &bytes, const QString &name) : path_(name), bytes_(bytes)
{
    if (declaredMemberCount(bytes_) > kMaxMembers)
        fail(tooManyMembersText());
    ErrorHolder err;
    // The 0 leaves the buffer's ownership with bytes_, which libzip reads in place. bytes_ is
    // declared before za_ and so is destroyed after it.
    Source source(zip_source_buffer_create(bytes_.constData(), zip_uint64_t(bytes_.size()), 0, &err.error));
    if (!source)
        fail(zipText(&err.error));
    openArchive(source.release());
}

void OfficePackage::openArchive(zip_source_t *source)
{
    ErrorHolder err;
    za_.reset(zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &err.error));
    if (!za_) {
        // libzip takes over the source only when opening succeeds, so after a failure it must be
        // freed here; the constructors have already released it.
        zip_source_free(source);
        fail(zipText(&err.error));
    }
}

void OfficePackage::fail(const QString &what) const
{
    throw EOfficePackageError(QStringLiteral("Архив \"%1\" не читается: %2").arg(nativePath(path_), what));
}

qint64 OfficePackage::count() const
{
    return zipio::memberCount(za_.get());
}

QString OfficePackage::name(qint64 index) const
{
    return zipio::memberName(za_.get(), index);
}

qint64 OfficePackage::find(const QString &name) const
{
    return zipio::findMember(za_.get(), name);
}

std::unique_ptr<OfficePackage::Member> OfficePackage::open(qint64 index, OfficeBudget &budget) const
{
    // A member declaring more than may be unpacked is refused before any of it is inflated.
    zip_stat_t st;
    zip_stat_init(&st);
    // This compares with the whole limit, not with what remains. With a limit of 128 MiB and 60
    // used, a member declaring 100 passes here and is stopped by readData when the remaining 68
    // run out.
    if (zip_stat_index(za_.get(), zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)
        && st.size > zip_uint64_t(budget.unpackLimit()))
        budget.tooLarge();
    zip_file_t *file = zip_fopen_index(za_.get(), zip_uint64_t(index), 0);
    if (!file)
        fail(QStringLiteral("%1: %2").arg(name(index), zipText(zip_get_error(za_.get()))));
    // The device keeps a reference to budget and reads through this package's archive, so both
    // must outlive it.
    return std::make_unique<Member>(file, name(index), budget);
}

QByteArray OfficePackage::read(qint64 index, OfficeBudget &budget) const
{
    const std::unique_ptr<Member> member = open(index, budget);
    QByteArray data;
    char chunk[65536];
    for (;;) {
        const qint64 n = member->read(chunk, sizeof chunk);
        // Tested before failure(), because readData sets both for an exhausted budget and the
        // general message would hide the size limit.
        if (member->overBudget())
            budget.tooLarge();
        // A result of -1 stands for the end as well as for an error, so the failure must be ruled
        // out before the data is returned as complete.
        if (!member->failure().isEmpty())
            fail(member->failure());
        if (n <= 0)
            return data;
        data.append(chunk, qsizetype(n));
    }
}

// ==================================================================== member

OfficePackage::Member::Member(zip_file_t *file, QString name, OfficeBudget &budget)
    : file_(file), name_(std::move(name)), budget_(budget)
{
    QIODevice::open(QIODevice::ReadOnly);
}

OfficePackage::Member::~Member() = default;

qint64 OfficePackage::Member::readData(char *data, qint64 maxSize)
{
    // A failure is final: later reads give -1 without touching libzip or the budget again.
    if (!failure_.isEmpty())
        return -1;
    if (finished_ || maxSize <= 0)
        return finished_ ? -1 : 0;
    const zip_int64_t n = zip_fread(file_.get(), data, zip_uint64_t(maxSize));
    if (n < 0) {
        failure_ = QStringLiteral("%1: %2").arg(name_, zipText(zip_file_get_error(file_.get())));
        return -1;
    }
    if (n == 0) {
        finished_ = true;
        return -1; // the end of a sequential device
    }
    // The charge uses the bytes really inflated, whatever size the archive declares. The piece
    // that crosses the limit is not delivered.
    if (!budget_.unpack(n)) {
        overBudget_ = true;
        failure_ = QStringLiteral("%1: больше допустимого размера").arg(name_);
        return -1;
    }
    if (scan_) {
        // The scan is fed each piece in reading order, before the parser receives it, so a tag
        // with too many attributes fails the read first.
        attributes_.feed(QByteArrayView(data, qsizetype(n)));
        if (attributes_.tooManyAt() != 0) {
            failure_ = QStringLiteral("%1: %2").arg(name_, xmlAttributeError(attributes_));
            return -1;
        }
    }
    return n;
}

} // namespace platform
