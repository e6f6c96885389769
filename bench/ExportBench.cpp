// The export of all carnets to a file, measured in a child process of its own (its peak memory is
// the export's, not the data generation's), beside a bare pipeline that writes the same packet
// bytes: sqlite3 building the packet text in SQL, zip deflating it, openssl enciphering it.
#include "BenchData.h"
#include "Benchmarks.h"

#include "carnet/CommonCarnet.h"
#include "globals/bqDCPcrypt.h"
#include "platform/Cp1251.h"
#include "platform/Dialogs.h"
#include "platform/InstallationSettings.h"
#include "platform/RtfWriter.h"
#include "platform/WideBytes.h"
#include "platform/ZipMember.h"
#include "store/UploadPacket.h"
#include "support/CarnetFixture.h"
#include "sync/SyncExport.h"

#include <QDir>
#include <QBuffer>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>

namespace bench {

namespace {

constexpr double kMemoryGoalMb = 64;

// Answers the save dialog with the path given.
class SaveAnswer : public platform::DialogProvider
{
public:
    explicit SaveAnswer(QString path) : path_(std::move(path)) {}
    int message(platform::MsgKind, const QString &, const QString &, int) override { return platform::mbOK; }
    QString selectFolder(const QString &, const QString &) override { return QString(); }
    QString openFile(const QString &, const QString &, const QString &) override { return QString(); }
    QString saveFile(const QString &, const QString &, const QString &) override { return path_; }
    int exec(QDialog *) override { return 0; }

private:
    QString path_;
};

QString sqlLiteral(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// An attribute value as the XML writer escapes it.
QString escaped(const QString &expression)
{
    QString e = QStringLiteral("replace(%1, '&', '&amp;')").arg(expression);
    for (const auto &[from, to] : {std::pair{"'<'", "'&lt;'"}, std::pair{"'>'", "'&gt;'"},
                                   std::pair{"'\"'", "'&quot;'"}, std::pair{"char(9)", "'&#9;'"},
                                   std::pair{"char(10)", "'&#10;'"}, std::pair{"char(13)", "'&#13;'"}})
        e = QStringLiteral("replace(%1, %2, %3)").arg(e, QLatin1String(from), QLatin1String(to));
    return e;
}

QString day(const QString &column)
{
    return QStringLiteral("strftime('%d.%m.%Y', %1 + 2415018.5)").arg(column);
}

// The packet in SQL: the head, one text per carnet with its goods, the closing tag. The rich-text
// columns of the generated data are RTF or empty (an empty one is the RTF of an empty text);
// sqlite3 cannot decode UTF-16, so the one chamber name of the data is looked up.
QString packetSql(const QByteArray &head)
{
    // As a blob: the tool reading the statements would drop its carriage returns.
    const QString emptyRtf = QStringLiteral("CAST(X'%1' AS TEXT)")
                                 .arg(QString::fromLatin1(
                                     platform::fromCp1251(platform::plainTextToRtf(QString(), QStringLiteral("Arial"), 9))
                                         .toUtf8()
                                         .toHex()));
    auto rich = [&emptyRtf](const QString &column) {
        return escaped(QStringLiteral("coalesce(nullif(CAST(%1 AS TEXT), ''), %2)").arg(column, emptyRtf));
    };
    const QString chamber = QStringLiteral("Торгово-промышленная палата");
    auto text = [](const QString &column) { return escaped(QStringLiteral("coalesce(%1, '')").arg(column)); };
    const QString goods =
        QStringLiteral("(SELECT group_concat(x, '') FROM (SELECT '<commodity itemOrder=\"' || %1 || '\" description=\"' || "
                       "%2 || '\" itemCount=\"' || f3Count || '\" weight=\"' || printf('%.15g', f4Weight) || "
                       "'\" cost=\"' || printf('%.15g', f5Value) || '\" country=\"' || CASE WHEN length(f6Country) < 2 "
                       "THEN 'RU' ELSE %3 END || '\"/>' AS x FROM Gcod WHERE idC = c.id))")
            .arg(text(QStringLiteral("f1Num")), rich(QStringLiteral("rcf2Goods")), text(QStringLiteral("f6Country")));
    QString row = QStringLiteral("SELECT '<row xoqNumber=\"' || %1 || '\" armNumber=\"' || NumLocale || "
                                 "'\" ingoingCountriesCount=\"' || CountCountryInput || '\" transitCountriesCount=\"' || "
                                 "CountCountryTransit || '\" language=\"' || Language || '\" currency=\"' || %2")
                      .arg(text(QStringLiteral("xoqn")), text(QStringLiteral("Money")));
    row += QStringLiteral(" || '\" holder=\"' || %1 || '\" address=\"' || %2 || '\" representative=\"' || %3 || "
                          "'\" usage=\"' || %4")
               .arg(rich(QStringLiteral("rcMasterHolder")), rich(QStringLiteral("rcMasterAddress")),
                    rich(QStringLiteral("rcRepresentativeName")), rich(QStringLiteral("rcUse")));
    row += QStringLiteral(" || '\" expiration=\"' || %1 || '\" issued=\"' || %2 || '\" status=\"' || STATUS || "
                          "'\" expert=\"' || %3 || '\" returnExpert=\"' || %4 || '\" guid=\"' || %5 || "
                          "'\" carnetNo=\"' || %6 || '\" sumText=\"' || %7")
               .arg(day(QStringLiteral("GEndDate")), day(QStringLiteral("IStartDate")), text(QStringLiteral("UserNameStart")),
                    text(QStringLiteral("UserNameReturn")), text(QStringLiteral("guid")), text(QStringLiteral("rFullNum")),
                    text(QStringLiteral("SumMoneyText")));
    row += QStringLiteral(" || '\" xoqInfo=\"' || CASE WHEN xoqName = X'%1' THEN %2 ELSE '?' END || '\" city=\"' || %3 || "
                          "'\" outgoingCountriesCount=\"' || CountCountryOutput || '\"'")
               .arg(QString::fromLatin1(platform::toWideBytes(chamber).toHex()), sqlLiteral(chamber),
                    text(QStringLiteral("xoqCity")));
    row += QStringLiteral(" || CASE WHEN coalesce(belay_number, '') <> '' THEN ' insuranceCertificateDate=\"' || %1 || "
                          "'\" insuranceCertificate=\"' || %2 || '\"' ELSE '' END")
               .arg(day(QStringLiteral("belay_date")), text(QStringLiteral("belay_number")));
    row += QStringLiteral(" || ' created=\"' || %1 || '\"' || CASE WHEN modified >= 1 THEN ' modified=\"' || %2 || '\"' || "
                          "CASE WHEN STATUS = 9 THEN ' returned=\"' || %2 || '\"' ELSE '' END ELSE '' END")
               .arg(day(QStringLiteral("created")), day(QStringLiteral("modified")));
    row += QStringLiteral(" || '>' || coalesce('<uGoodsList>' || %1 || '</uGoodsList>', '<uGoodsList/>') || '</row>' "
                          "FROM Ccod c WHERE (STATUS <> 6) ORDER BY IStartDate DESC;")
               .arg(goods);
    return QStringLiteral("SELECT %1;\n%2\nSELECT '</dataPacket>' || char(10);\n").arg(sqlLiteral(QString::fromUtf8(head)), row);
}

// The packet inside an export file: deciphered, unzipped; the disk's free space aside (it changes
// between the two writers).
QString packetOf(const QString &path, const QByteArray &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QByteArray bytes = file.readAll();
    DecryptCodStream(bytes, key);
    try {
        const platform::ZipReader zip(bytes, path);
        // The two writers run in folders of their own, minutes apart.
        return QString::fromUtf8(zip.read(0, qint64(1) << 32))
            .remove(QRegularExpression(QStringLiteral(" (freeSpace|programPath)=\"[^\"]*\"")));
    } catch (const std::exception &) {
        return QString();
    }
}

} // namespace

int exportChild(const QString &database, const QString &out)
{
    CarnetFixture fx;
    copyFile(database, fx.dataFile(QStringLiteral("Dozazi.sqb")));
    fx.loadAll();
    Session().CurrentUserId = 1;
    platform::setDialogProvider(std::make_unique<SaveAnswer>(out));
    TSyncExport exporter(*DM, [](const QString &) {});
    const double t0 = now();
    const bool written = exporter.aSaveToFileExecute();
    std::printf("%.6f\n", now() - t0);
    platform::setDialogProvider(nullptr);
    return written ? 0 : 1;
}

bool exportBenchmark(const QString &self, int carnets, double timeGoal)
{
    CarnetFixture fx;
    fx.loadAll();
    fillDatabase(DM->ASQLite3DBd, carnets, 5, QString::fromLatin1(CarnetFixture::kXoqn));
    const QByteArray head = [] {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        TUploadPacket packet(UploadPacketHead(QStringLiteral("1.3.3.5"), Session().xoqn, qint32(Session().NumLocale), QDate::currentDate(),
                                              CurrentArmInfo(DM->ReadOption(QStringLiteral("COMMON_USER"),
                                                                            QStringLiteral("lastChange"))),
                                              QStringLiteral("Version")),
                             buffer, true);
        packet.finish();
        QByteArray text = buffer.data();
        text.truncate(text.lastIndexOf("</dataPacket>"));
        return text;
    }();
    delete DM;
    DM = nullptr;
    const QString database = fx.dataFile(QStringLiteral("Dozazi.sqb"));
    const QString ours = fx.dataFile(QStringLiteral("ours.cod"));
    const QString bare = fx.dataFile(QStringLiteral("bare.cod"));
    const QString sql = fx.dataFile(QStringLiteral("packet.sql"));
    {
        QFile file(sql);
        file.open(QIODevice::WriteOnly);
        file.write(packetSql(head).toUtf8());
    }
    const QByteArray key(CarnetFixture::kChamberKey);
    const QByteArray iv = platform::installationSetting(QStringLiteral("DataFiles/InitVector")).toLatin1();

    const int runs = 3;
    QList<double> oursTimes, bareTimes;
    long oursRss = 0, bareRss = 0;
    for (int i = 0; i < runs; ++i) {
        QFile::remove(ours);
        const RunResult r = run(self, {QStringLiteral("export-child"), database, ours}, QString(), false,
                                {QStringLiteral("QT_QPA_PLATFORM=offscreen")});
        if (r.exitCode != 0) {
            note(QStringLiteral("THE EXPORT FAILED"));
            return false;
        }
        oursTimes << QString::fromLatin1(r.out).trimmed().toDouble();
        oursRss = qMax(oursRss, r.maxRssKb);

        QFile::remove(bare);
        // The bench's fixture key on the command line: a test key, no secret.
        const QString pipeline =
            QStringLiteral("set -o pipefail; sqlite3 -batch -list -separator '' -newline '' '%1' < '%2' | zip -q -6 - - | "
                           "openssl enc -aes-256-cfb8 -K %3 -iv %4 -out '%5'")
                .arg(database, sql, QString::fromLatin1(key.left(32).toHex()), QString::fromLatin1(iv.toHex()), bare);
        const RunResult b = run(QStringLiteral("bash"), {QStringLiteral("-c"), pipeline}, QString(), true);
        if (b.exitCode != 0) {
            note(QStringLiteral("THE BARE PIPELINE FAILED"));
            return false;
        }
        bareTimes << b.seconds;
        bareRss = qMax(bareRss, b.maxRssKb);
    }
    const QString oursPacket = packetOf(ours, key);
    const bool same = !oursPacket.isEmpty() && oursPacket == packetOf(bare, key);
    const double mb = double(oursRss) / 1024.0;
    const bool memoryOk = mb < kMemoryGoalMb;
    const bool ok = report(QStringLiteral("export, %1 carnets").arg(carnets), median(oursTimes), median(bareTimes),
                           timeGoal,
                           QStringLiteral("peak memory %1 MB (goal < %2 MB: %3), bare pipeline %4 MB; file %5 MB; "
                                          "same packet: %6")
                               .arg(mb, 0, 'f', 1)
                               .arg(kMemoryGoalMb, 0, 'f', 0)
                               .arg(memoryOk ? QStringLiteral("met") : QStringLiteral("NOT met"))
                               .arg(double(bareRss) / 1024.0, 0, 'f', 1)
                               .arg(double(QFile(ours).size()) / 1e6, 0, 'f', 1)
                               .arg(same ? QStringLiteral("yes") : QStringLiteral("NO")));
    if (!same) {
        // Kept for a look: decipher with the fixture key and unzip.
        const QString kept = QDir::tempPath() + QStringLiteral("/pelmaro-export-");
        copyFile(ours, kept + QStringLiteral("ours.cod"));
        copyFile(bare, kept + QStringLiteral("bare.cod"));
        note(QStringLiteral("THE PACKETS DIFFER; the files are kept as %1ours.cod and %1bare.cod").arg(kept));
    }
    note(QStringLiteral("medians of %1 runs; the baseline is sqlite3 building the packet text, zip -6 and openssl enc, "
                        "piped").arg(runs));
    return ok && memoryOk && same;
}

} // namespace bench
