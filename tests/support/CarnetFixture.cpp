#include "support/CarnetFixture.h"

#include "globals/ZrDateTime.h"
#include "globals/bqDCPcrypt.h"
#include "platform/ClientDataSet.h"

#include <QDate>
#include <QFile>
#include <QStringList>
#include <QUuid>

namespace {

QString sourceData(const QString &name)
{
    return qEnvironmentVariable("PELMARO_SOURCE_DIR") + QStringLiteral("/data/") + name;
}

void copyFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    if (!QFile::copy(from, to))
        qFatal("CarnetFixture: cannot copy %s", qPrintable(from));
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

void CarnetFixture::writeFiles()
{
    folder.addFixture(QStringLiteral("cod/settings.ini"));
    for (const QString &name : {QStringLiteral("Language.cod"), QStringLiteral("Currency.cod"),
                                QStringLiteral("Country.cod"), QStringLiteral("start_C.xml"),
                                QStringLiteral("start_Use.xml")})
        copyFile(sourceData(name), dataFile(name));
    copyFile(sourceData(QStringLiteral("start_C.xml")), dataFile(QStringLiteral("C.cod")));
    copyFile(sourceData(QStringLiteral("start_Use.xml")), dataFile(QStringLiteral("Use.cod")));
    writeIdentity();
}

void CarnetFixture::writeIdentity(int records, bool usersOldValue, const QString &sadr, int sport)
{
    using platform::FieldDef;
    using platform::FieldType;
    platform::ClientDataSet ds;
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
    for (int i = 0; i < records; ++i) {
        ds.append();
        ds.setValue(QStringLiteral("xoqn"), QString::fromLatin1(kXoqn));
        ds.setValue(QStringLiteral("xoqk"), QString::fromLatin1(kChamberKey));
        ds.setValue(QStringLiteral("NumLocale"), 1);
        ds.setValue(QStringLiteral("usersOld"), usersOldValue);
        ds.setValue(QStringLiteral("sadr"), sadr);
        ds.setValue(QStringLiteral("sport"), sport);
        ds.post();
        platform::ClientDataSet *l = ds.nestedDataSet(QStringLiteral("L"));
        const QStringList rows[] = {{QStringLiteral("1033"), QStringLiteral("Test Chamber of Commerce"), QStringLiteral("Moscow")},
                                    {QStringLiteral("1036"), QStringLiteral("Chambre de commerce de test"), QStringLiteral("Moscou")}};
        for (const QStringList &row : rows) {
            l->append();
            l->setValue(QStringLiteral("LangID"), row[0]);
            l->setValue(QStringLiteral("xoqName"), row[1]);
            l->setValue(QStringLiteral("xoqCity"), row[2]);
            l->post();
        }
    }
    ds.mergeChangeLog();
    SaveCodDataSet(dataFile(QStringLiteral("i.cod")), ds, true, QByteArray(), 1);
}

CarnetFixture::Values CarnetFixture::carnetRow(const Values &values)
{
    const int today = int(DateToDayNumber(QDate::currentDate()));
    const Values defaults{
        {QStringLiteral("id"), 1},
        {QStringLiteral("GNumber"), 1},
        {QStringLiteral("xoqn"), QString::fromLatin1(kXoqn)},
        {QStringLiteral("NumLocale"), 1},
        {QStringLiteral("CountCountryInput"), 1},
        {QStringLiteral("CountCountryTransit"), 0},
        {QStringLiteral("Language"), 1033},
        {QStringLiteral("STATUS"), 6},
        {QStringLiteral("pFilter"), QStringLiteral("TRUE")},
        {QStringLiteral("guid"), QUuid::createUuid().toString(QUuid::WithBraces).toUpper()},
        {QStringLiteral("G"), QDate::currentDate().year() % 100},
        {QStringLiteral("LastDate"), today},
        {QStringLiteral("CountCountryOutput"), 1},
    };
    Values row = values;
    for (const auto &d : defaults) {
        bool given = false;
        for (const auto &v : values)
            given = given || v.first.compare(d.first, Qt::CaseInsensitive) == 0;
        if (!given)
            row.append(d);
    }
    return row;
}

void CarnetFixture::insertInto(platform::SqlConnection &connection, const QString &table, const Values &values)
{
    QStringList names;
    QStringList marks;
    platform::Params params;
    for (const auto &v : values) {
        names.append(v.first);
        marks.append(QLatin1Char(':') + v.first);
        params.add(v.first).setValue(v.second);
    }
    connection.exec(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(QLatin1Char(',')),
                                                                         marks.join(QLatin1Char(','))),
                    params);
}
