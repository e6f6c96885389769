/*
 * Fills a temporary program folder with the files a data module test needs and inserts rows into
 * its database. writeFiles runs from the constructor, so the folder is complete before createDM
 * can load from it. Failures to copy a file or to write i.cod end the test program through qFatal,
 * as no test could go on without them. carnetRow completes a row with defaults and insertInto
 * turns it into a bound INSERT.
 */
#include "support/CarnetFixture.h"

#include "support/IdentityFiles.h"
#include "support/TestFiles.h"

#include "globals/DayNumbers.h"

#include <QDate>
#include <QFile>
#include <QStringList>
#include <QUuid>

namespace {

QString sourceData(const QString &name)
{
    // The test's environment has to set PELMARO_SOURCE_DIR; unset, the path would start at /data.
    return qEnvironmentVariable("PELMARO_SOURCE_DIR") + QStringLiteral("/data/") + name;
}

void copyFile(const QString &from, const QString &to)
{
    // QFile::copy does not overwrite, so an earlier copy has to go first.
    QFile::remove(to);
    if (!QFile::copy(from, to))
        qFatal("CarnetFixture: cannot copy %s", qPrintable(from));
    // The copy takes over the permissions of its source, so one made from a read-only source tree
    // could not be written to.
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
    // The two ones are the workstation number and the version, so the packet carries Ver 1 and not
    // the default 4.
    const QByteArray file = CodedIdentity(records, QString::fromLatin1(kXoqn), kChamberKey, 1, 1, usersOldValue, sadr, sport);
    // Holding the chamber key, it is its owner's alone, as the program writes it.
    if (!writeTestFile(dataFile(QStringLiteral("i.cod")), file)
        || !QFile::setPermissions(dataFile(QStringLiteral("i.cod")), QFile::ReadOwner | QFile::WriteOwner))
        qFatal("CarnetFixture: cannot write i.cod");
}

CarnetFixture::Values CarnetFixture::carnetRow(const Values &values)
{
    const int today = int(DateToDayNumber(QDate::currentDate()));
    // xoqn and NumLocale match the identity that writeIdentity stores. G is the year's last two
    // digits, so 2031 gives 31.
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
        // Names are compared without regard to case, as SQLite does with column names. A given
        // status thus keeps out the default STATUS, which would otherwise name the column twice in
        // the INSERT.
        for (const auto &v : values)
            given = given || v.first.compare(d.first, Qt::CaseInsensitive) == 0;
        if (!given)
            row.append(d);
    }
    return row;
}

void CarnetFixture::insertInto(platform::SqlConnection &connection, const QString &table, const Values &values)
{
    // For id and G this builds INSERT INTO Ccod (id,G) VALUES (:id,:G). Values are bound, but
    // table and column names go into the statement as they are, so they must be plain identifiers
    // and the list must not be empty.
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
