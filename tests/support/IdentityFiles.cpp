#include "support/IdentityFiles.h"

#include "globals/bqDCPcrypt.h"
#include "platform/ClientDataSet.h"
#include "platform/FieldDef.h"

#include <QFile>
#include <QTemporaryDir>

QByteArray CodedIdentity(int records, const QString &chamber, const QByteArray &key, int numLocale, int version)
{
    using platform::FieldDef;
    using platform::FieldType;
    platform::ClientDataSet ds;
    ds.setFieldDefs({FieldDef(QStringLiteral("xoqn"), FieldType::String, 8),
                     FieldDef(QStringLiteral("xoqk"), FieldType::String, 32),
                     FieldDef(QStringLiteral("NumLocale"), FieldType::Integer),
                     FieldDef(QStringLiteral("usersOld"), FieldType::Boolean)});
    ds.createDataSet();
    for (int i = 0; i < records; ++i) {
        ds.append();
        ds.setValue(QStringLiteral("xoqn"), chamber);
        ds.setValue(QStringLiteral("xoqk"), QString::fromLatin1(key));
        ds.setValue(QStringLiteral("NumLocale"), numLocale);
        ds.setValue(QStringLiteral("usersOld"), true);
        ds.post();
    }
    ds.mergeChangeLog();
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/identity.cod");
    SaveCodDataSet(path, ds, true, QByteArray(), version);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}
