// The export of all carnets to a file, measured in a child process of its own (its peak memory is
// the export's, not the data generation's), beside a plain C program that writes the same packet
// bytes from the SQLite C library through zlib and OpenSSL.
#include "BenchData.h"
#include "Benchmarks.h"

#include "carnet/CommonCarnet.h"
#include "globals/CodedFile.h"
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

// The packet inside an export file: deciphered, unzipped; the disk's free space aside (it changes
// between the two writers).
QByteArray packetOf(const QString &path, const QByteArray &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QByteArray bytes = file.readAll();
    DecryptCodStream(bytes, key);
    try {
        QByteArray packet = platform::ZipReader(bytes, path).read(0, qint64(1) << 32);
        bytes.clear();
        // The two writers run in folders of their own, at different times: the arm element of the
        // head tells so.
        const qsizetype headEnd = packet.indexOf("/>") + 2;
        QString head = QString::fromUtf8(packet.left(headEnd));
        head.remove(QRegularExpression(QStringLiteral(" (freeSpace|programPath)=\"[^\"]*\"")));
        return packet.replace(0, headEnd, head.toUtf8());
    } catch (const std::exception &) {
        return QByteArray();
    }
}

} // namespace

int exportChild(const QString &database, const QString &out)
{
    CarnetFixture fx;
    copyFile(database, fx.dataFile(QStringLiteral("Dozazi.sqb")));
    fx.loadAll();
    CurrentUser().id = 1;
    platform::setDialogProvider(std::make_unique<SaveAnswer>(out));
    TSyncExport exporter(DM->Services(), [](const QString &) {});
    const double t0 = now();
    const bool written = exporter.aSaveToFileExecute();
    std::printf("%.6f\n", now() - t0);
    platform::setDialogProvider(nullptr);
    return written ? 0 : 1;
}

bool exportBenchmark(const QString &self, const QString &baseline, int carnets, double timeGoal)
{
    CarnetFixture fx;
    fx.loadAll();
    fillDatabase(DM->ASQLite3DBd, carnets, 5, QString::fromLatin1(CarnetFixture::kXoqn));
    const QByteArray head = [] {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        TUploadPacket packet(UploadPacketHead(QStringLiteral("1.3.3.5"), Workstation().xoqn, qint32(Workstation().NumLocale), QDate::currentDate(),
                                              CurrentArmInfo(DM->options.ReadOption(QStringLiteral("COMMON_USER"),
                                                                            QStringLiteral("lastChange"))),
                                              QStringLiteral("Version")),
                             buffer, true);
        packet.finish();
        QByteArray text = buffer.data();
        text.truncate(text.lastIndexOf("</dataPacket>"));
        return text;
    }();
    delete std::exchange(DM, nullptr);
    const QString database = fx.dataFile(QStringLiteral("Dozazi.sqb"));
    if (!qEnvironmentVariableIsEmpty("PELMARO_BENCH_KEEP"))
        copyFile(database, qEnvironmentVariable("PELMARO_BENCH_KEEP") + QStringLiteral("/export-%1.sqb").arg(carnets));
    const QString ours = fx.dataFile(QStringLiteral("ours.cod"));
    const QString bare = fx.dataFile(QStringLiteral("bare.cod"));
    const QString headFile = fx.dataFile(QStringLiteral("head.xml"));
    {
        QFile file(headFile);
        file.open(QIODevice::WriteOnly);
        file.write(head);
    }
    const QString emptyRtf =
        platform::fromCp1251(platform::plainTextToRtf(QString(), QStringLiteral("Arial"), 9));
    const QByteArray key(CarnetFixture::kChamberKey);
    const QByteArray iv = platform::installationSetting(QStringLiteral("DataFiles/InitVector")).toLatin1();

    const int runs = 5;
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
        const RunResult b = run(baseline, {QStringLiteral("export"), database, bare, headFile, emptyRtf,
                                           QString::fromLatin1(key.left(32).toHex()), QString::fromLatin1(iv.toHex())},
                                QString(), true);
        if (b.exitCode != 0) {
            note(QStringLiteral("THE PLAIN C WRITER FAILED"));
            return false;
        }
        bareTimes << b.seconds;
        bareRss = qMax(bareRss, b.maxRssKb);
    }
    const bool same = [&] {
        const QByteArray oursPacket = packetOf(ours, key);
        return !oursPacket.isEmpty() && oursPacket == packetOf(bare, key);
    }();
    const double mb = double(oursRss) / 1024.0;
    const bool memoryOk = mb < kMemoryGoalMb;
    const bool ok = report(QStringLiteral("export, %1 carnets").arg(carnets), median(oursTimes), median(bareTimes),
                           timeGoal,
                           QStringLiteral("peak memory %1 MB (goal < %2 MB: %3), plain C %4 MB; file %5 MB; "
                                          "same packet: %6")
                               .arg(mb, 0, 'f', 1)
                               .arg(kMemoryGoalMb, 0, 'f', 0)
                               .arg(memoryOk ? QStringLiteral("met") : QStringLiteral("NOT met"))
                               .arg(double(bareRss) / 1024.0, 0, 'f', 1)
                               .arg(double(QFile(ours).size()) / 1e6, 0, 'f', 1)
                               .arg(same ? QStringLiteral("yes") : QStringLiteral("NO")),
                           QStringLiteral("plain C writer"));
    if (!same) {
        // Kept for a look: decipher with the fixture key and unzip.
        const QString kept = QDir::tempPath() + QStringLiteral("/pelmaro-export-");
        copyFile(ours, kept + QStringLiteral("ours.cod"));
        copyFile(bare, kept + QStringLiteral("bare.cod"));
        note(QStringLiteral("THE PACKETS DIFFER; the files are kept as %1ours.cod and %1bare.cod").arg(kept));
    }
    note(QStringLiteral("medians of %1 interleaved runs (ours: the export itself, timed inside its process); the "
                        "baseline is a plain C program reading the carnets through the SQLite C library, deflating "
                        "the packet with zlib at level 6 into a zip and enciphering it with OpenSSL's AES-256-CFB8")
             .arg(runs));
    return ok && memoryOk && same;
}

} // namespace bench
