// A data file of the earlier generation: its optional zip container (with its password), the
// triple DES deciphering, the version read, the XML fix-up and the dataset load.
#include "FuzzFolder.h"
#include "FuzzSupport.h"

#include "globals/LegacyCodedFile.h"
#include "platform/ClientDataSet.h"

#include <exception>

// The first byte chooses: bit 0 a zip container (the file old.zip holding old.cod), bit 1
// enciphered, bit 2 the XML fix-up, bit 3 a key text of its own instead of the default one.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUpOnce();
    // The installation settings the default key and the zip password are made of.
    const QString folder = fuzz::programFolder({"data"}, [](const QString &root) {
        fuzz::writeInput(root + QStringLiteral("/data/settings.ini"),
                         "[DataFiles]\nTransformKey1=41969\nTransformKey2=23591\nTransformKey3=36429\n"
                         "TransformKey4=7066\nTransformKey5=53346\nTransformKey6=18408\nTransformKey7=62236\n"
                         "TransformKey8=27141\n");
    });
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const QString path = folder + ((mode & 1) ? QStringLiteral("/data/old.zip") : QStringLiteral("/data/old.cod"));
    if (!fuzz::writeInput(path, fuzz::bytes(data + 1, size - 1)))
        return 0;
    TbqTransformSource source;
    source.setIsCrypto((mode & 2) != 0);
    try {
        platform::ClientDataSet ds;
        quint32 version = 0;
        source.LoadDataSetVer(path, ds, version, (mode & 8) ? QByteArray("0123456789ABCDEF") : QByteArray(),
                              (mode & 4) != 0);
    } catch (const std::exception &) {
    }
    QFile::remove(path);
    return 0;
}
