/*
 * Checks the text helpers of the HTTPS client without any server: taking host and path out of an
 * address, percent-encoding bytes, and streaming a form body from a file. Each test has a _data
 * function whose rows Qt Test feeds to it one by one. The streaming test takes its expected bytes
 * from UrlEncode, so it relies on the encoding rows, which compare with literal text.
 */
#include "globals/HttpsClient.h"

#include <QTemporaryFile>
#include <QTest>

class TestHttpsClientUrl : public QObject
{
    Q_OBJECT
private slots:
    void urlHostAndPath_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("path");
        QTest::newRow("scheme, port, path") << "https://host:8443/sync/x" << "host" << "/sync/x";
        QTest::newRow("scheme and port") << "https://host:8443/sync" << "host" << "/sync";
        QTest::newRow("bare host") << "host" << "host" << "";
        // A lone slash counts as no path, the same as a bare host.
        QTest::newRow("host and slash") << "host/" << "host" << "";
        QTest::newRow("host and path") << "host/sync" << "host" << "/sync";
        QTest::newRow("port without path") << "host:8443" << "host" << "";
        QTest::newRow("scheme without port") << "https://srv.example/a/b" << "srv.example" << "/a/b";
        // The path starts at the first slash after the host; looking for the last "a" would give
        // "/c".
        QTest::newRow("host text again in the path") << "https://a/b/a/c" << "a" << "/b/a/c";
        QTest::newRow("case-sensitive searches") << "HTTPS://Host:1/P" << "Host" << "/P";
        QTest::newRow("empty") << "" << "" << "";
    }
    void urlHostAndPath()
    {
        QFETCH(QString, address);
        QFETCH(QString, host);
        QFETCH(QString, path);
        QCOMPARE(UrlHost(address), host);
        QCOMPARE(UrlPath(address), path);
    }

    void urlEncode_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("spaceAsPlus");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("space as plus") << QByteArray("a b&c") << true << QByteArray("a+b%26c");
        QTest::newRow("space as %20") << QByteArray("a b&c") << false << QByteArray("a%20b%26c");
        QTest::newRow("letters and digits stay") << QByteArray("AZaz09") << false << QByteArray("AZaz09");
        // Only letters and digits stay as they are; even marks that a URL may hold unencoded
        // become %XX.
        QTest::newRow("unreserved marks are encoded") << QByteArray("-._~") << true << QByteArray("%2D%2E%5F%7E");
        QTest::newRow("utf-8 bytes") << QByteArray("\xD0\xAF") << false << QByteArray("%D0%AF");
        // The length is given because the text would otherwise end at the zero byte and lose it.
        QTest::newRow("control bytes and zero") << QByteArray("\r\n\t\0", 4) << false << QByteArray("%0D%0A%09%00");
        // Where char is signed this byte is negative, and it must still give two hex digits.
        QTest::newRow("high byte") << QByteArray("\xFF") << true << QByteArray("%FF");
        QTest::newRow("plus and percent") << QByteArray("+%=") << true << QByteArray("%2B%25%3D");
        QTest::newRow("empty") << QByteArray() << true << QByteArray();
    }
    void urlEncode()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, spaceAsPlus);
        QFETCH(QByteArray, encoded);
        QCOMPARE(UrlEncode(text, spaceAsPlus), encoded);
    }

    // The streamed form body tells its size before it is read and gives the same bytes on every
    // read from the start.
    void urlEncodedFileBody_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("empty file") << 0;
        QTest::newRow("one piece") << 1000;
        QTest::newRow("several pieces") << 200001;
    }
    void urlEncodedFileBody()
    {
        QFETCH(int, size);
        QByteArray raw;
        // The i / 7 part keeps the bytes from repeating every 256, so a piece that is lost or
        // swapped shows. For i = 8 the byte is 248 + 1 = 249.
        for (int i = 0; i < size; ++i)
            raw += char((i * 31 + i / 7) % 256);
        QTemporaryFile file;
        QVERIFY(file.open());
        QCOMPARE(file.write(raw), qint64(raw.size()));
        // Closing writes out buffered bytes; the file itself stays until the object goes, so it
        // can be opened by name below.
        file.close();
        // The prefix is taken as it is: its "&" and "=" are not encoded, only the file's bytes
        // are. For the empty file the body is just these 9 bytes.
        const QByteArray expected = "q=1&body=" + UrlEncode(raw, true);
        const std::unique_ptr<QIODevice> body = UrlEncodedFileBody("q=1&body=", file.fileName(), true);
        QCOMPARE(body->size(), qint64(expected.size()));
        for (int pass = 0; pass < 2; ++pass) {
            QVERIFY(body->seek(0));
            QByteArray read;
            char piece[1000];
            // Reads of 1000 bytes may cut a "%XX" in two, and the joined pieces must still match.
            for (qint64 n; (n = body->read(piece, sizeof piece)) > 0;)
                read.append(piece, n);
            QCOMPARE(read, expected);
        }
        // A missing file is reported when the body is made, before any read.
        QVERIFY_THROWS_EXCEPTION(platform::Exception, UrlEncodedFileBody("", file.fileName() + "-missing", true));
    }
};

QTEST_GUILESS_MAIN(TestHttpsClientUrl)
#include "tst_HttpsClientUrl.moc"
