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

} // namespace platform::zipio
