/*
 * Reads the workstation's identity file and judges a replacement for it. LoadIdentityFile fills a
 * data set without looking at the record count, so IsUsableIdentity belongs between it and
 * IdentityOf, which copies the first record into a TIdentity. IdentityFault runs the same count
 * test on bytes in memory, using a data set of its own.
 */
#include "store/IdentityFile.h"

#include "globals/LegacyCodedFile.h"
#include "globals/CodedFile.h"
#include "platform/ClientDataSet.h"
#include "platform/Cp1251.h"
#include "platform/Exception.h"

namespace store {

void LoadIdentityFile(const QString &path, platform::ClientDataSet &ds, quint32 &version)
{
    version = 0;
    try {
        // The identity file is enciphered with the installation's default key (an empty key text).
        LoadCodDataSetVer(path, ds, version, true, QByteArray(), false);
        // Any failure of the first reader is swallowed here; what the caller sees raised comes
        // from the older reader below.
        return;
    } catch (...) {
    }
    TbqTransformSource older;
    older.setIsCrypto(true);
    older.setFileFormat(dfXMLUTF8);
    older.LoadDataSetVer(path, ds, version, QByteArray(), false);
}

bool IsUsableIdentity(const platform::ClientDataSet &ds)
{
    return ds.isActive() && ds.recordCount() == 1;
}

TIdentity IdentityOf(platform::ClientDataSet &ds)
{
    ds.first();
    TIdentity identity;
    identity.xoqn = ds.field(QStringLiteral("xoqn")).asString();
    identity.xoqk = ds.field(QStringLiteral("xoqk")).asBytes();
    // A negative number becomes 0; cast directly, -3 would turn into 4294967293.
    identity.numLocale = quint32(qMax(0, ds.field(QStringLiteral("NumLocale")).asInteger()));
    identity.usersOld = ds.field(QStringLiteral("usersOld")).asBoolean();
    if (const platform::Field sadr = ds.findField(QStringLiteral("sadr")); sadr.isValid())
        identity.sadr = sadr.asString();
    // A null port keeps the default 0, just as a missing field does.
    if (const platform::Field sport = ds.findField(QStringLiteral("sport")); sport.isValid() && !sport.isNull())
        identity.sport = sport.asInteger();
    return identity;
}

QString IdentityFault(const QByteArray &enciphered, const QByteArray &xoqn)
{
    try {
        // Decryption works in place, so it gets a copy and the caller's bytes stay as they are.
        QByteArray plain = enciphered;
        DecryptCodStream(plain, QByteArray());
        platform::ClientDataSet probe;
        quint32 version = 0;
        LoadCodPacket(plain, probe, &version, true, false);
        if (!IsUsableIdentity(probe))
            return QStringLiteral("файл не содержит ровно одну запись");
        probe.first();
        // Compared as code page 1251 bytes, the form in which the caller passes xoqn.
        if (platform::toCp1251(probe.field(QStringLiteral("xoqn")).asString()) != xoqn)
            return QStringLiteral("файл выдан другой палате");
    } catch (const std::exception &e) {
        return QStringLiteral("файл не читается: ") + platform::errorMessage(e);
    }
    return QString();
}

} // namespace store
