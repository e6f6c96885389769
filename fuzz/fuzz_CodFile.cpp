// A coded data file's content: the zip container (its member read within its bound), the
// deciphering, the version read, the XML fix-up and the dataset load.
#include "FuzzSupport.h"

#include "globals/CodedFile.h"
#include "platform/ClientDataSet.h"
#include "platform/ZipMember.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUpOnce();
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    QByteArray content = fuzz::bytes(data + 1, size - 1);
    try {
        if (mode & 1) {
            const platform::ZipReader zip(content, QStringLiteral("fuzz.zip"));
            const qint64 index = zip.find(QStringLiteral("k.cod"));
            content = zip.read(index < 0 ? 0 : index, 1024 * 1024, QByteArray("0A1B"));
        }
        if (mode & 2)
            DecryptCodStream(content, QByteArray());
        platform::ClientDataSet ds;
        quint32 version = 0;
        LoadCodPacket(content, ds, &version, (mode & 2) != 0, (mode & 4) != 0);
    } catch (const platform::Exception &) {
    }
    return 0;
}
