#pragma once

// Small RAII holders for libzip objects shared by the readers and writers of zip-based files
// (the zip member and .docx layers, the updater).

#include <QString>

#include <zip.h>

#include <memory>

namespace platform::zipio {

struct ErrorHolder
{
    zip_error_t error;
    ErrorHolder() { zip_error_init(&error); }
    ~ErrorHolder() { zip_error_fini(&error); }
    ErrorHolder(const ErrorHolder &) = delete;
    ErrorHolder &operator=(const ErrorHolder &) = delete;
};

struct ArchiveDiscard
{
    void operator()(zip_t *za) const { zip_discard(za); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

struct FileClose
{
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};
using MemberFile = std::unique_ptr<zip_file_t, FileClose>;

struct SourceFree
{
    void operator()(zip_source_t *src) const { zip_source_free(src); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

inline QString zipText(zip_error_t *error)
{
    return QString::fromLocal8Bit(zip_error_strerror(error));
}

inline qint64 memberCount(zip_t *za)
{
    return qint64(zip_get_num_entries(za, 0));
}

// The member's stored name (as UTF-8 text); empty when there is no such member.
inline QString memberName(zip_t *za, qint64 index)
{
    const char *name = zip_get_name(za, zip_uint64_t(index), ZIP_FL_ENC_GUESS);
    return name ? QString::fromUtf8(name) : QString();
}

// The index of the member stored as name, found without regard to letter case (the archives were
// made on a system that ignores it); -1 when there is none.
inline qint64 findMember(zip_t *za, const QString &name)
{
    return qint64(zip_name_locate(za, name.toUtf8().constData(), ZIP_FL_NOCASE));
}

} // namespace platform::zipio
