/*
 * Checks that a multipart/form-data body is produced as a read-only, sequentially read stream from
 * a list of fields. One test fills the list with a plain value, a file, extra lines and a content
 * stream, then compares the bytes with a text written out by hand, in small reads and again after
 * going back to the start. It also covers who deletes a content stream.
 */
#include "globals/MultipartFormData.h"

#include <QBuffer>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

class TestMultipartFormData : public QObject
{
    Q_OBJECT
private slots:
    void boundaryAndContentType()
    {
        TMultiPartFormDataStream body;
        // "--------" and the time as month, day, year, hours, minutes, seconds, milliseconds.
        QVERIFY(QRegularExpression(QStringLiteral("^-{8}\\d{15}$")).match(QString::fromLatin1(body.Boundary())).hasMatch());
        // The header and the body must name the same boundary, or a receiver could not find the
        // parts.
        QCOMPARE(body.ContentType(), "multipart/form-data; boundary=" + body.Boundary());
    }

    void producesEveryKindOfPart()
    {
        TMultiPartFormDataStream body;
        const QByteArray b = body.Boundary();
        body.Fields().Add("plain", "value");
        // Created with new and without a parent because the last argument of AddFile, true, hands
        // it over to the field.
        auto *file = new QBuffer;
        file->setData("file\r\nbytes");
        file->open(QIODevice::ReadOnly);
        file->read(3); // content is sent from its start whatever was read before
        // QPointer turns null when the buffer is deleted, which makes the deletion by Clear()
        // visible below.
        QPointer<QBuffer> watched(file);
        // The path mixes both separators. Only what follows the last one is sent as the file name:
        // report.txt.
        body.Fields().AddFile("upload", "C:\\folder\\sub/report.txt", "text/plain", file, true);
        TFormDataField &lines = body.Fields().Add("lines", "v");
        // Each line follows the value "v" and ends with its own CRLF.
        lines.SetContentLines({"one", "two"});
        QBuffer plainContent;
        plainContent.setData("raw");
        plainContent.open(QIODevice::ReadOnly);
        // This buffer lives on the stack, so the field must not delete it: false leaves the
        // ownership here.
        body.Fields().Add("streamed", "w").SetContentStream(&plainContent, false);

        const QByteArray expected = "--" + b + "\r\n"
                                    "Content-Disposition: form-data; name=\"plain\"\r\n"
                                    "\r\n"
                                    "value\r\n"
                                    "--" + b + "\r\n"
                                    "Content-Disposition: form-data; name=\"upload\"; filename=\"report.txt\"\r\n"
                                    "Content-Type: text/plain\r\n"
                                    "\r\n"
                                    "file\r\nbytes\r\n"
                                    "--" + b + "\r\n"
                                    "Content-Disposition: form-data; name=\"lines\"\r\n"
                                    "\r\n"
                                    "v\r\n"
                                    "one\r\n"
                                    "two\r\n"
                                    "--" + b + "\r\n"
                                    "Content-Disposition: form-data; name=\"streamed\"\r\n"
                                    "\r\n"
                                    "w\r\n"
                                    "raw\r\n"
                                    "--" + b + "--\r\n";
        // Small reads cross every piece boundary.
        QByteArray produced;
        while (!body.atEnd()) {
            const QByteArray piece = body.read(5);
            // Ends the loop if a read gives nothing while atEnd() is still false. The comparison
            // below then fails instead of the test hanging.
            if (piece.isEmpty())
                break;
            produced += piece;
        }
        QCOMPARE(produced, expected);
        QVERIFY(body.atEnd());
        // Reading past the end gives an empty array, not an error.
        QCOMPARE(body.read(10), QByteArray());

        // Back to the start: the same body again.
        QVERIFY(body.reset());
        QCOMPARE(body.readAll(), expected);
        QVERIFY(body.seek(0));
        QCOMPARE(body.readAll(), expected);
        // Position 0 is the only one accepted here. A move into the middle of the body is refused.
        QVERIFY(!body.seek(10));

        // Writing adds nothing.
        QTest::ignoreMessage(QtWarningMsg, "QIODevice::write (QIODevice): ReadOnly device");
        QVERIFY(body.write("x") <= 0);
        body.reset();
        QCOMPARE(body.readAll(), expected);

        // The owned stream goes with the fields, the other one stays.
        body.Fields().Clear();
        // Clearing the list is enough to delete the owned stream. The body itself is still alive
        // at this point.
        QVERIFY(watched.isNull());
        QVERIFY(plainContent.isOpen());
    }

    void noFieldsIsTheClosingLineOnly()
    {
        TMultiPartFormDataStream body;
        // With no fields there is no opening boundary line, just the closing one with its two
        // extra hyphens.
        QCOMPARE(body.readAll(), "--" + body.Boundary() + "--\r\n");
    }
};

QTEST_GUILESS_MAIN(TestMultipartFormData)
#include "tst_MultipartFormData.moc"
