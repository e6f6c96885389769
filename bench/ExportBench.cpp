// The export of all carnets to a file by a program of its own (bench_export_child), beside a plain
// C program that writes the same packet bytes from the SQLite C library through zlib and OpenSSL:
// both timed as whole processes, each with its own peak memory.
#include "BenchData.h"
#include "Benchmarks.h"

#include "carnet/CommonCarnet.h"
#include "globals/CodedFile.h"
#include "platform/Cp1251.h"
#include "platform/InstallationSettings.h"
#include "platform/RtfWriter.h"
#include "platform/WideBytes.h"
#include "platform/ZipMember.h"
#include "store/DatabaseStamp.h"
#include "store/UploadPacket.h"
#include "support/CarnetFixture.h"

#include <QDir>
#include <QBuffer>
#include <QFile>
#include <QRegularExpression>

#include <cstdio>

namespace bench {

namespace {

constexpr double kMemoryGoalMb = 64;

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

bool exportBenchmark(const QString &child, const QString &baseline, int carnets, double timeGoal)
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
    if (!qEnvironmentVariableIsEmpty("PELMARO_BENCH_KEEP")) // the program folder kept for a profile
        run(QStringLiteral("cp"), {QStringLiteral("-r"), fx.folder.path(),
                                   qEnvironmentVariable("PELMARO_BENCH_KEEP") + QStringLiteral("/export-%1").arg(carnets)});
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
    const PairedRuns paired = runPaired(
        runs,
        [&] {
            QFile::remove(ours);
            // Closed cleanly the last time, as on a usual day: the start checks no page.
            store::StampClosed(database);
            return run(child, {fx.folder.path(), ours});
        },
        [&] {
            QFile::remove(bare);
            // The bench's fixture key on the command line: a test key, no secret.
            return run(baseline, {QStringLiteral("export"), database, bare, headFile, emptyRtf,
                                  QString::fromLatin1(key.left(32).toHex()), QString::fromLatin1(iv.toHex())},
                       QString(), true);
        });
    if (paired.ours.exitCode != 0 || paired.baseline.exitCode != 0) {
        note(paired.ours.exitCode != 0 ? QStringLiteral("THE EXPORT FAILED") : QStringLiteral("THE PLAIN C WRITER FAILED"));
        return false;
    }
    const bool same = [&] {
        const QByteArray oursPacket = packetOf(ours, key);
        return !oursPacket.isEmpty() && oursPacket == packetOf(bare, key);
    }();
    bool memoryOk = false;
    const QString memory = pairedMemory(paired, kMemoryGoalMb, memoryOk);
    const bool ok = report(QStringLiteral("export, %1 carnets").arg(carnets), paired.oursSeconds,
                           paired.baselineSeconds, timeGoal,
                           QStringLiteral("%1; file %2 MB; same packet: %3; the export alone inside its process %4 s")
                               .arg(memory)
                               .arg(double(QFile(ours).size()) / 1e6, 0, 'f', 1)
                               .arg(same ? QStringLiteral("yes") : QStringLiteral("NO"))
                               .arg(paired.oursPrinted, 0, 'f', 3),
                           QStringLiteral("plain C writer"));
    if (!same) {
        // Kept for a look: decipher with the fixture key and unzip.
        const QString kept = QDir::tempPath() + QStringLiteral("/pelmaro-export-");
        copyFile(ours, kept + QStringLiteral("ours.cod"));
        copyFile(bare, kept + QStringLiteral("bare.cod"));
        note(QStringLiteral("THE PACKETS DIFFER; the files are kept as %1ours.cod and %1bare.cod").arg(kept));
    }
    note(QStringLiteral("whole processes, medians of %1 interleaved runs: ours a child process of its own that starts "
                        "the data module on the program folder as the main program's start does and exports to a "
                        "file; the baseline a plain C program reading the carnets through the SQLite C library, "
                        "deflating the packet with zlib at level 6 into a zip and enciphering it with OpenSSL's "
                        "AES-256-CFB8")
             .arg(runs));
    return ok && memoryOk && same;
}

} // namespace bench
