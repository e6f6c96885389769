/*
 * Streams one zip member through a sink callback, gathers the bytes the sink receives and reads
 * them back with ZipReader. The data-driven test varies both the content and the size of the
 * pieces given to write, and finish must run before the archive is read. A second test holds the
 * writer to that order from the other side: once finished, it throws EZipError on a further write.
 */
#include "platform/ZipMember.h"
#include "platform/ZipStreamWriter.h"

#include <QRandomGenerator>
#include <QTest>

using platform::ZipReader;
using platform::ZipStreamWriter;

class TestZipStreamWriter : public QObject
{
    Q_OBJECT

private slots:
    // Written in pieces, the archive reads back (checksum verified) as the one member with the
    // data joined, whatever the data and however it was cut.
    void memberReadsBack_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("piece");
        QByteArray text;
        for (int i = 0; i < 20000; ++i)
            text += "<row n=\"" + QByteArray::number(i) + "\" holder=\"Ромашка\"/>";
        // Left uninitialized because the loop below sets each of the 307200 bytes.
        QByteArray noise(300 * 1024, Qt::Uninitialized);
        // A fixed seed gives the same noise on every run, so a failure can be repeated.
        QRandomGenerator random(7);
        for (char &c : noise)
            c = char(random.bounded(256));
        QTest::newRow("empty member") << QByteArray() << 1;
        QTest::newRow("one byte") << QByteArray("x") << 1;
        QTest::newRow("text, whole") << text << int(text.size());
        QTest::newRow("text, in small pieces") << text << 100;
        QTest::newRow("incompressible, output beyond one buffer") << noise << 70000;
    }
    void memberReadsBack()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, piece);
        QByteArray archive;
        int calls = 0;
        ZipStreamWriter zip(QStringLiteral("sync.xml"), [&archive, &calls](const QByteArray &bytes) {
            archive += bytes;
            ++calls;
        });
        // Empty data never enters the loop, so finish alone makes that archive. mid clips the last
        // piece: the noise goes in as four pieces of 70000 bytes and one of 27200.
        for (qsizetype at = 0; at < data.size(); at += piece)
            zip.write(data.mid(at, piece));
        zip.finish();
        QVERIFY(calls > 1); // written as it goes, not held to the end

        ZipReader reader(archive, QStringLiteral("test"));
        QCOMPARE(reader.count(), qint64(1));
        QCOMPARE(reader.name(0), QStringLiteral("sync.xml"));
        QCOMPARE(reader.read(0, data.size() + 1), data);
        // Only the repetitive text must shrink below a fifth; noise does not compress, and in tiny
        // members the zip headers outweigh the data.
        if (data.size() > 1000 && data.startsWith("<row"))
            QVERIFY(archive.size() < data.size() / 5);
    }

    void nothingAfterFinish()
    {
        QByteArray archive;
        ZipStreamWriter zip(QStringLiteral("a"), [&archive](const QByteArray &bytes) { archive += bytes; });
        zip.write(QByteArray("data"));
        zip.finish();
        QVERIFY_THROWS_EXCEPTION(platform::EZipError, zip.write(QByteArray("more")));
    }
};

QTEST_MAIN(TestZipStreamWriter)
#include "tst_ZipStreamWriter.moc"
