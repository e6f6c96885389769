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

// ==================================================================== budget

bool OfficeBudget::unpack(qint64 bytes)
{
    if (bytes > unpacked_)
        return false;
    unpacked_ -= bytes;
    return true;
}

void OfficeBudget::keep(qint64 characters, qint64 items)
{
    if (!built_.take(characters, items))
        tooLarge(false);
}

void OfficeBudget::tooLarge(bool unpacked) const
{
    if (unpacked)
        throw EOfficePackageError(sizeLimit::tooLargeText(what_, unpackLimit_));
    throw EOfficePackageError(built_.message());
}

// ==================================================================== package

OfficePackage::OfficePackage(const QString &path) : path_(path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw EOfficePackageError(
            QStringLiteral("Файл \"%1\" не открывается: %2").arg(nativePath(path), file.errorString()));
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
    if (zip_stat_index(za_.get(), zip_uint64_t(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)
        && st.size > zip_uint64_t(budget.unpackLimit()))
        budget.tooLarge();
    zip_file_t *file = zip_fopen_index(za_.get(), zip_uint64_t(index), 0);
    if (!file)
        fail(QStringLiteral("%1: %2").arg(name(index), zipText(zip_get_error(za_.get()))));
    return std::make_unique<Member>(file, name(index), budget);
}

QByteArray OfficePackage::read(qint64 index, OfficeBudget &budget) const
{
    const std::unique_ptr<Member> member = open(index, budget);
    QByteArray data;
    char chunk[65536];
    for (;;) {
        const qint64 n = member->read(chunk, sizeof chunk);
        if (member->overBudget())
            budget.tooLarge();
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
    if (!budget_.unpack(n)) {
        overBudget_ = true;
        failure_ = QStringLiteral("%1: больше допустимого размера").arg(name_);
        return -1;
    }
    if (scan_) {
        attributes_.feed(QByteArrayView(data, qsizetype(n)));
        if (attributes_.tooManyAt() != 0) {
            failure_ = QStringLiteral("%1: %2").arg(name_, xmlAttributeError(attributes_));
            return -1;
        }
    }
    return n;
}

// ==================================================================== XML

OfficeXmlReader::OfficeXmlReader(OfficePackage::Member &member, QString part, QString what, OfficeBudget &budget)
    : member_(member), part_(std::move(part)), what_(std::move(what)), budget_(budget), reader_(&member)
{
    member_.scanAttributes();
}

bool OfficeXmlReader::next()
{
    const QXmlStreamReader::TokenType token = reader_.readNext();
    if (token == QXmlStreamReader::Invalid) {
        raise();
    } else if (token == QXmlStreamReader::StartElement) {
        if (++depth_ > kMaxXmlDepth)
            throw EOfficePackageError(QStringLiteral("%1: в %2 вложенность XML глубже %3 уровней (строка %4)")
                                          .arg(what_, part_)
                                          .arg(kMaxXmlDepth)
                                          .arg(reader_.lineNumber()));
    } else if (token == QXmlStreamReader::EndElement) {
        --depth_;
    }
    return !reader_.atEnd();
}

void OfficeXmlReader::skipElement()
{
    const int depth = depth_;
    while (next() && depth_ >= depth) {
    }
}

void OfficeXmlReader::raise()
{
    if (member_.overBudget())
        budget_.tooLarge();
    if (!member_.failure().isEmpty())
        throw EOfficePackageError(QStringLiteral("%1 повреждён: %2").arg(what_, member_.failure()));
    throw EOfficePackageError(QStringLiteral("%1: ошибка XML в %2 (строка %3): %4")
                                  .arg(what_, part_)
                                  .arg(reader_.lineNumber())
                                  .arg(reader_.errorString()));
}

} // namespace platform
