// The restore data after deciphering: its zip archive opened and member 0 unpacked to its file a
// piece at a time within its bound, as the import of restore data does before the worker reads it.
#include "FuzzSupport.h"

#include "carnet/ImportRestore.h"

#include <QFile>
#include <QTemporaryDir>

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUpOnce();
    static QTemporaryDir folder;
    const QString zipPath = folder.filePath(QStringLiteral("DataFromServer.zip"));
    const QString packetPath = folder.filePath(QStringLiteral("DataFromServer"));
    {
        QFile zip(zipPath);
        if (!zip.open(QIODevice::WriteOnly) || zip.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
            return 0;
    }
    try {
        // A bound of 64 MB keeps a run's disk use small; the reading is the same whatever the bound.
        UnpackRestoreArchive(zipPath, packetPath, 64 * 1024 * 1024);
    } catch (const std::exception &) {
    }
    QFile::remove(packetPath);
    return 0;
}
