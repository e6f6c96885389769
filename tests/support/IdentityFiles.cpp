/*
 * Builds the contents of identity files in memory for the tests. IdentityPacket fills a data set
 * with the wanted number of equal records and saves it as a plain packet, CodedPacket enciphers
 * such a packet, and CodedIdentity does one after the other. Nothing is written to disk here; the
 * caller gets the bytes.
 */
#include "support/IdentityFiles.h"

#include "globals/CodedFile.h"
#include "platform/ClientDataSet.h"
#include "platform/FieldDef.h"

#include <QFile>
#include <QTemporaryDir>

QByteArray IdentityPacket(int records, const QString &chamber, const QByteArray &key, int numLocale, int version,
                          bool usersOld, const QString &sadr, int sport)
{
    using platform::FieldDef;
    using platform::FieldType;
    platform::ClientDataSet ds;
    // The sizes limit what a test can pass in: 8 characters for the chamber and 32 for the key,
    // which is just the length of CarnetFixture::kChamberKey. L is a data set nested in each
    // record and holds one row per language.
    ds.setFieldDefs({FieldDef(QStringLiteral("xoqn"), FieldType::String, 8),
                     FieldDef(QStringLiteral("xoqk"), FieldType::String, 32),
                     FieldDef(QStringLiteral("NumLocale"), FieldType::Integer),
                     FieldDef(QStringLiteral("usersOld"), FieldType::Boolean),
                     FieldDef(QStringLiteral("sadr"), FieldType::String, 64),
                     FieldDef(QStringLiteral("sport"), FieldType::Integer),
                     FieldDef::nested(QStringLiteral("L"),
                                      {FieldDef(QStringLiteral("LangID"), FieldType::Integer),
                                       FieldDef(QStringLiteral("xoqName"), FieldType::WideString, 128),
                                       FieldDef(QStringLiteral("xoqCity"), FieldType::WideString, 64)})});
    ds.createDataSet();
    const QStringList names[] = {
        {QStringLiteral("1033"), QStringLiteral("Test Chamber of Commerce"), QStringLiteral("Moscow")},
        {QStringLiteral("1036"), QStringLiteral("Chambre de commerce de test"), QStringLiteral("Moscou")}};
    // With records at 0 the packet still describes its fields but holds no record.
    for (int i = 0; i < records; ++i) {
        ds.append();
        ds.setValue(QStringLiteral("xoqn"), chamber);
        ds.setValue(QStringLiteral("xoqk"), QString::fromLatin1(key));
        ds.setValue(QStringLiteral("NumLocale"), numLocale);
        ds.setValue(QStringLiteral("usersOld"), usersOld);
        ds.setValue(QStringLiteral("sadr"), sadr);
        ds.setValue(QStringLiteral("sport"), sport);
        ds.post();
        // Fetched inside the loop, after the record is posted, so every record gets name rows of
        // its own: 3 records carry 6 rows in all.
        platform::ClientDataSet *l = ds.nestedDataSet(QStringLiteral("L"));
        for (const QStringList &row : names) {
            l->append();
            l->setValue(QStringLiteral("LangID"), row[0]);
            l->setValue(QStringLiteral("xoqName"), row[1]);
            l->setValue(QStringLiteral("xoqCity"), row[2]);
            l->post();
        }
    }
    // Comes after the last post and before saving, so that no added record is left in the change
    // log.
    ds.mergeChangeLog();
    platform::PacketAttributes attributes;
    // Version 0 leaves the attribute out altogether, which gives a test a packet without Ver.
    if (version)
        attributes.append({QStringLiteral("Ver"), QString::number(version)});
    return ds.saveToByteArray(attributes);
}

QByteArray CodedIdentity(int records, const QString &chamber, const QByteArray &key, int numLocale, int version,
                         bool usersOld, const QString &sadr, int sport)
{
    return CodedPacket(IdentityPacket(records, chamber, key, numLocale, version, usersOld, sadr, sport));
}

QByteArray CodedPacket(const QByteArray &plain)
{
    // The enciphering changes the array it is given, so it works on a copy and the caller's packet
    // stays plain.
    QByteArray stream = plain;
    EncryptCodStream(stream, QByteArray());
    return stream;
}
