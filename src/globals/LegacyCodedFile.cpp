/*
 * Loads a data file into plain bytes or a client dataset. LoadStream does the file work: it reads
 * the zip member or the whole file, then deciphers it if isCrypto_ is set. Both dataset loaders go
 * through it and hand the bytes to LoadCodPacket, which also fills the version for one of them.
 */
#include "globals/LegacyCodedFile.h"

#include "globals/FileHelpers.h"
#include "platform/Cipher.h"
#include "platform/SecretBytes.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/InstallationSettings.h"
#include "platform/LegacyTripleDes.h"
#include "platform/ZipMember.h"

#include <QFileInfo>

namespace {

QByteArray transformNumber(int n)
{
    return platform::installationHexNumber(QStringLiteral("DataFiles/TransformKey%1").arg(n));
}

} // namespace

TbqTransformSource::TbqTransformSource(QObject *owner) : QObject(owner) {}

QByteArray TbqTransformSource::ZipPass() const
{
    return transformNumber(2) + transformNumber(1);
}

QByteArray TbqTransformSource::defaultKey() const
{
    QByteArray key;
    for (int n = 1; n <= 8; ++n)
        key += transformNumber(n);
    return key;
}

void TbqTransformSource::LoadStream(const QString &path, QByteArray &stream, const QByteArray &key)
{
    // Returns before lastPath_ and isZip_ are set, so after a missing file they still describe the
    // previous load.
    if (!QFileInfo(path).isFile()) {
        platform::showMessage(platform::MsgKind::Information,
                              QStringLiteral("Файл данных не найден:\r") + path + QStringLiteral("\r")
                                  + QStringLiteral("Создан новый."),
                              platform::mbOK);
        return;
    }
    lastPath_ = SplitCodPath(path);
    isZip_ = lastPath_.isZip();
    stream.clear();
    stream = isZip_ ? platform::readZipMember(path, lastPath_.memberName(), ZipPass()) : LoadFileToStringW(path);
    if (isCrypto_) {
        // The default key text is only needed (and its settings only read) for enciphered files.
        const platform::SecretBytes desKey(platform::legacyTripleDesKey(key.isEmpty() ? defaultKey() : key));
        // Deciphering comes after unpacking because the archive member itself holds the enciphered
        // bytes.
        stream = platform::legacyTripleDesDecipher(stream, desKey.bytes());
    }
}

void TbqTransformSource::LoadDataSet(const QString &path, platform::ClientDataSet &ds, const QByteArray &key,
                                     bool fixXml)
{
    // Checked here because LoadStream only shows a message for a missing file and returns, which
    // would pass empty content on as a packet.
    if (!QFileInfo(path).isFile())
        throw platform::Exception(QStringLiteral("Cannot find specified file:") + path);
    QByteArray content;
    LoadStream(path, content, key);
    LoadCodPacket(content, ds, nullptr, isCrypto_, fixXml);
}

void TbqTransformSource::LoadDataSetVer(const QString &path, platform::ClientDataSet &ds, quint32 &Ver,
                                        const QByteArray &key, bool fixXml)
{
    // Cleared first, so a load that throws before the packet is read leaves 0 and not the caller's
    // old value.
    Ver = 0;
    if (!QFileInfo(path).isFile())
        throw platform::Exception(QStringLiteral("Cannot find specified file."));
    QByteArray content;
    LoadStream(path, content, key);
    LoadCodPacket(content, ds, &Ver, isCrypto_, fixXml);
}
