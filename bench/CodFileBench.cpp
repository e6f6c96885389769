// A coded data file written by codgen from a generated data packet, beside openssl enc running the
// same cipher (AES-256 in 8-bit cipher feedback) with the same key and vector over the same packet:
// time, peak memory and whether the two files are the same.
#include "BenchData.h"
#include "Benchmarks.h"

#include "platform/InstallationSettings.h"
#include "platform/ProgramFolder.h"
#include "support/CarnetFixture.h"

#include <QFile>
#include <QXmlStreamWriter>

#include <cstdio>

namespace bench {

namespace {

// The time may be up to three times that of openssl, and the memory must stay below 64 MB. The
// number of runs is odd, so the median is a time that was really measured in the middle.
constexpr double kGoalRatio = 3.0;
constexpr double kGoalMegabytes = 64.0;
constexpr int kRuns = 5;

// A holders' dictionary of `rows` rows, written as it is made.
void writeDictionary(const QString &path, int rows)
{
    // Closed when the function returns, so the packet is complete on disk before another program
    // opens it.
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&file);
    xml.writeStartDocument(QStringLiteral("1.0"), true);
    xml.writeStartElement(QStringLiteral("DATAPACKET"));
    xml.writeAttribute(QStringLiteral("Version"), QStringLiteral("2.0"));
    xml.writeAttribute(QStringLiteral("Ver"), QStringLiteral("3"));
    xml.writeStartElement(QStringLiteral("METADATA"));
    xml.writeStartElement(QStringLiteral("FIELDS"));
    // These names must match the attributes of the ROW elements below, which carry the values of
    // the declared fields.
    for (const char *name : {"kName", "kAddress", "kRepresentative"}) {
        xml.writeEmptyElement(QStringLiteral("FIELD"));
        xml.writeAttribute(QStringLiteral("attrname"), QLatin1String(name));
        xml.writeAttribute(QStringLiteral("fieldtype"), QStringLiteral("string.uni"));
        xml.writeAttribute(QStringLiteral("WIDTH"), QStringLiteral("512"));
    }
    // Ends FIELDS; PARAMS is its empty neighbour, and the next end closes METADATA around both.
    xml.writeEndElement();
    xml.writeEmptyElement(QStringLiteral("PARAMS"));
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("ROWDATA"));
    // The numbers vary the text from row to row: n = 150 gives house 1 and office 150. The quotes
    // in the name are escaped by the writer, so the packet holds escaped characters as well as
    // Cyrillic ones.
    for (int n = 0; n < rows; ++n) {
        xml.writeEmptyElement(QStringLiteral("ROW"));
        xml.writeAttribute(QStringLiteral("kName"), QStringLiteral("ООО \"Северный ветер %1\"").arg(n));
        xml.writeAttribute(QStringLiteral("kAddress"),
                           QStringLiteral("Россия, 125009, Москва, ул. Тверская, д. %1, стр. 2, офис %2")
                               .arg(n % 150 + 1)
                               .arg(n % 977));
        xml.writeAttribute(QStringLiteral("kRepresentative"),
                           QStringLiteral("Представитель по доверенности № %1 от 01.02.2024, Иванов И. И.").arg(n));
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
}

// A file that cannot be opened counts as different. Sizes are compared first, so the loop needs to
// watch the end of one file only, and reading 1 MB at a time keeps large files out of memory.
bool sameFiles(const QString &a, const QString &b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd())
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    return true;
}

} // namespace

// Writes one packet, enciphers it with both programs in turn, and passes only if time, memory and
// bytes are all right.
bool codFileBenchmark(const QString &codgen, int rows)
{
    CarnetFixture fx;
    const QString packet = fx.dataFile(QStringLiteral("packet.xml"));
    const QString ours = fx.dataFile(QStringLiteral("ours.cod"));
    const QString bare = fx.dataFile(QStringLiteral("bare.cod"));
    writeDictionary(packet, rows);
    // The installation's default key (codgen's key without an identity packet): a test value.
    const QByteArray key = platform::installationSetting(QStringLiteral("DataFiles/DefaultKey")).toLatin1().left(32);
    // openssl takes key and vector as hex digits, hence the toHex() calls in its arguments. The
    // key is cut to 32 bytes, the key length of AES-256.
    const QByteArray iv = platform::installationSetting(QStringLiteral("DataFiles/InitVector")).toLatin1();

    QList<double> oursTimes, bareTimes;
    long oursRss = 0, bareRss = 0;
    // The two programs alternate, so a slow spell of the machine does not fall on one side alone.
    for (int i = 0; i < kRuns; ++i) {
        // Standard output is thrown away on both sides; the results to compare are the files.
        const RunResult o = run(codgen, {platform::programFolder(), packet, ours}, QString(), true);
        const RunResult b = run(QStringLiteral("openssl"),
                                {QStringLiteral("enc"), QStringLiteral("-aes-256-cfb8"), QStringLiteral("-K"),
                                 QString::fromLatin1(key.toHex()), QStringLiteral("-iv"), QString::fromLatin1(iv.toHex()),
                                 QStringLiteral("-in"), packet, QStringLiteral("-out"), bare},
                                QString(), true);
        // A failed program has no meaningful time, so the benchmark ends without a report line.
        if (o.exitCode != 0 || b.exitCode != 0) {
            note(QStringLiteral("CODGEN OR OPENSSL FAILED (exit codes %1 and %2)").arg(o.exitCode).arg(b.exitCode));
            return false;
        }
        oursTimes << o.seconds;
        bareTimes << b.seconds;
        // For memory the largest run counts, not the median, so a single high peak can miss the
        // goal.
        oursRss = qMax(oursRss, o.maxRssKb);
        bareRss = qMax(bareRss, b.maxRssKb);
    }
    // All rounds use the same two paths, so this compares what the last round left.
    const bool same = sameFiles(ours, bare);
    const double mb = double(oursRss) / 1024.0;
    const bool small = mb < kGoalMegabytes;
    // The packet size is in millions of bytes, while the memory figures divide kilobytes by 1024.
    const bool fast = report(QStringLiteral("coded file write (codgen), %1 MB packet")
                                 .arg(double(QFile(packet).size()) / 1e6, 0, 'f', 1),
                             median(oursTimes), median(bareTimes), kGoalRatio,
                             QStringLiteral("peak memory %1 MB (goal < %2 MB: %3), openssl %4 MB; same bytes: %5")
                                 .arg(mb, 0, 'f', 1)
                                 .arg(kGoalMegabytes, 0, 'f', 0)
                                 .arg(small ? QStringLiteral("met") : QStringLiteral("NOT met"))
                                 .arg(double(bareRss) / 1024.0, 0, 'f', 1)
                                 .arg(same ? QStringLiteral("yes") : QStringLiteral("NO")),
                             QStringLiteral("openssl enc"));
    note(QStringLiteral("medians of %1 interleaved runs; the baseline is openssl enc -aes-256-cfb8 with the same key "
                        "and vector over the same packet file")
             .arg(kRuns));
    return fast && small && same;
}

} // namespace bench
