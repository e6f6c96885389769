#pragma once
// The zip package of a Word or Excel file (.docx, .xlsx) read member by member as it unpacks,
// never whole: the archive stays in its file (libzip reads what it needs) and a member is parsed
// from a device that inflates it on demand. What one import may unpack and what it may build are
// both bounded, so a small file that unpacks or parses into gigabytes is refused early.
#include "platform/OfficeBudget.h"
#include "platform/XmlDepth.h"
#include "platform/ZipArchiveIo.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <memory>

namespace platform {

class OfficePackage
{
public:
    // The package at path, or given by its bytes (name only names it in messages). Raises
    // EOfficePackageError for anything that is no readable zip archive.
    explicit OfficePackage(const QString &path);
    OfficePackage(const QByteArray &bytes, const QString &name);

    qint64 count() const;
    QString name(qint64 index) const;
    // The member stored as name, found without regard to letter case; -1 when there is none.
    qint64 find(const QString &name) const;

    // A device that inflates the member as it is read, charging budget. Past the budget, or on a
    // damaged member, reading fails and the device's failure() tells why.
    class Member;
    std::unique_ptr<Member> open(qint64 index, OfficeBudget &budget) const;
    // The member's bytes whole (for the small parts that are copied as they are).
    QByteArray read(qint64 index, OfficeBudget &budget) const;

private:
    void openArchive(zip_source_t *source);
    [[noreturn]] void fail(const QString &what) const;

    QString path_;
    QByteArray bytes_; // the archive given by its bytes reads from these
    zipio::Archive za_;
};

class OfficePackage::Member : public QIODevice
{
public:
    Member(zip_file_t *file, QString name, OfficeBudget &budget);
    ~Member() override;
    bool isSequential() const override { return true; }
    // Empty while nothing failed; otherwise the reason (damaged member, past the budget).
    QString failure() const { return failure_; }
    // True when the budget stopped the reading.
    bool overBudget() const { return overBudget_; }
    // Reading fails at a tag with more attributes than any document part has: the stream parser
    // spends time quadratic in the attributes of one element, so the bytes are counted first.
    void scanAttributes() { scan_ = true; }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    zipio::MemberFile file_;
    QString name_;
    OfficeBudget &budget_;
    QString failure_;
    bool overBudget_ = false;
    bool finished_ = false;
    bool scan_ = false;
    XmlAttributeScan attributes_;
};

} // namespace platform
