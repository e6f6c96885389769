#include "globals/WideStringStream.h"

#include "platform/WideBytes.h"

#include <QTest>

class TestWideStringStream : public QObject
{
    Q_OBJECT
private slots:
    void constructorHoldsCodeUnits()
    {
        TWideStringStream s(QStringLiteral("Aя"));
        QCOMPARE(s.Size(), 4);
        QCOMPARE(s.Capacity(), 4);
        QCOMPARE(s.Position(), 0);
        QCOMPARE(s.Bytes(), QByteArray("\x41\x00\x4f\x04", 4));
        QCOMPARE(s.DataString(), QStringLiteral("Aя"));

        TWideStringStream empty;
        QCOMPARE(empty.Size(), 0);
        QCOMPARE(empty.DataString(), QString());
    }

    void read_data()
    {
        QTest::addColumn<qint64>("seekTo");
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("all") << qint64(0) << qint64(10) << QByteArray("a\0b\0c\0", 6);
        QTest::newRow("more than left") << qint64(4) << qint64(100) << QByteArray("c\0", 2);
        QTest::newRow("at the end") << qint64(6) << qint64(2) << QByteArray();
        QTest::newRow("odd count") << qint64(1) << qint64(3) << QByteArray("\0b\0", 3);
        QTest::newRow("zero count") << qint64(0) << qint64(0) << QByteArray();
        QTest::newRow("negative count") << qint64(0) << qint64(-5) << QByteArray();
    }
    void read()
    {
        QFETCH(qint64, seekTo);
        QFETCH(qint64, count);
        QFETCH(QByteArray, expected);
        TWideStringStream s(QStringLiteral("abc"));
        s.Seek(seekTo, TWideStringStream::soFromBeginning);
        QByteArray buffer(16, '\xff');
        const qint64 n = s.Read(buffer.data(), count);
        QCOMPARE(n, expected.size());
        QCOMPARE(buffer.left(n), expected);
        QCOMPARE(s.Position(), seekTo + n);
        QCOMPARE(s.Read(nullptr, 4), 0);
    }

    void write_data()
    {
        QTest::addColumn<qint64>("seekTo");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("position");
        QTest::newRow("overwrite inside") << qint64(2) << QByteArray("x\0", 2) << QByteArray("a\0x\0", 4) << qint64(4);
        QTest::newRow("append even") << qint64(4) << QByteArray("c\0", 2) << QByteArray("a\0b\0c\0", 6) << qint64(6);
        QTest::newRow("append odd pads with zero") << qint64(4) << QByteArray("c") << QByteArray("a\0b\0c\0", 6) << qint64(5);
        QTest::newRow("passing the end from inside") << qint64(3) << QByteArray("XYZ") << QByteArray("a\0bXYZ", 6) << qint64(6);
        QTest::newRow("nothing") << qint64(2) << QByteArray() << QByteArray("a\0b\0", 4) << qint64(2);
    }
    void write()
    {
        QFETCH(qint64, seekTo);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, content);
        QFETCH(qint64, position);
        TWideStringStream s(QStringLiteral("ab"));
        s.Seek(seekTo, TWideStringStream::soFromBeginning);
        QCOMPARE(s.Write(data.constData(), data.size()), data.size());
        QCOMPARE(s.Bytes(), content);
        QCOMPARE(s.Size() % 2, 0);
        QCOMPARE(s.Position(), position);
        QVERIFY(s.Capacity() >= s.Size());
    }

    void writeRefusesBadArguments()
    {
        TWideStringStream s(QStringLiteral("ab"));
        QCOMPARE(s.Write(nullptr, 4), 0);
        QCOMPARE(s.Write("xx", -1), 0);
        QCOMPARE(s.Size(), 4);
        QCOMPARE(s.Position(), 0);
    }

    void growth_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<qint64>("capacity");
        // needed + needed / 4, plus 8 up to 31 bytes, rounded up to a multiple of 4
        QTest::newRow("2 bytes") << 2 << qint64(12);
        QTest::newRow("30 bytes") << 30 << qint64(48);
        QTest::newRow("32 bytes") << 32 << qint64(40);
        QTest::newRow("100 bytes") << 100 << qint64(128);
    }
    void growth()
    {
        QFETCH(int, bytes);
        QFETCH(qint64, capacity);
        TWideStringStream s;
        const QByteArray data(bytes, 'z');
        s.Write(data.constData(), data.size());
        QCOMPARE(s.Capacity(), capacity);
        QCOMPARE(s.Bytes(), data);
    }

    void growsPieceByPiece()
    {
        TWideStringStream s;
        QString expected;
        for (int i = 0; i < 500; ++i) {
            const QChar c(0x0410 + i % 32);
            const char bytes[2] = {char(c.unicode() & 0xff), char(c.unicode() >> 8)};
            s.Write(bytes, 2);
            expected += c;
            QCOMPARE(s.Capacity() % 4, 0);
        }
        QCOMPARE(s.DataString(), expected);
    }

    void seek_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<int>("origin");
        QTest::addColumn<qint64>("position");
        // a stream of 10 bytes
        QTest::newRow("from start") << qint64(0) << qint64(4) << 0 << qint64(4);
        QTest::newRow("from start past the end") << qint64(0) << qint64(11) << 0 << qint64(10);
        QTest::newRow("from start negative") << qint64(4) << qint64(-1) << 0 << qint64(0);
        QTest::newRow("from current") << qint64(4) << qint64(3) << 1 << qint64(7);
        QTest::newRow("from current back") << qint64(4) << qint64(-3) << 1 << qint64(1);
        QTest::newRow("from current before start") << qint64(4) << qint64(-9) << 1 << qint64(0);
        QTest::newRow("from current huge") << qint64(4) << std::numeric_limits<qint64>::max() << 1 << qint64(10);
        QTest::newRow("from current most negative") << qint64(4) << std::numeric_limits<qint64>::min() << 1 << qint64(0);
        QTest::newRow("from end 2") << qint64(0) << qint64(2) << 2 << qint64(8);
        QTest::newRow("from end 0") << qint64(0) << qint64(0) << 2 << qint64(10);
        QTest::newRow("from end too far") << qint64(0) << qint64(20) << 2 << qint64(0);
        QTest::newRow("from end negative") << qint64(0) << qint64(-2) << 2 << qint64(10);
        QTest::newRow("from end most negative") << qint64(0) << std::numeric_limits<qint64>::min() << 2 << qint64(10);
        QTest::newRow("unknown origin") << qint64(6) << qint64(2) << 7 << qint64(6);
    }
    void seek()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, offset);
        QFETCH(int, origin);
        QFETCH(qint64, position);
        TWideStringStream s(QStringLiteral("abcde"));
        s.Seek(start, TWideStringStream::soFromBeginning);
        QCOMPARE(s.Seek(offset, origin), position);
        QCOMPARE(s.Position(), position);
    }

    void setSize()
    {
        TWideStringStream s(QStringLiteral("abcd"));
        s.Seek(0, TWideStringStream::soFromEnd);
        s.SetSize(4);
        QCOMPARE(s.Position(), 4);
        QCOMPARE(s.DataString(), QStringLiteral("ab"));
        s.SetSize(8);
        QCOMPARE(s.Bytes(), QByteArray("a\0b\0\0\0\0\0", 8));
        QVERIFY(s.Capacity() >= 8);
        QCOMPARE(s.Position(), 4);
        s.SetSize(0);
        QCOMPARE(s.Position(), 0);
        QCOMPARE(s.DataString(), QString());
    }

    void setSizeErrors_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("streamError");
        QTest::newRow("odd") << qint64(3) << QStringLiteral("Odd size not valid for WideString") << true;
        QTest::newRow("negative") << qint64(-2) << QStringLiteral("Negative stream size invalid") << false;
        QTest::newRow("beyond memory") << (std::numeric_limits<qint64>::max() & ~qint64(1))
                                       << QStringLiteral("Out of memory while expanding memory stream") << true;
    }
    void setSizeErrors()
    {
        QFETCH(qint64, size);
        QFETCH(QString, message);
        QFETCH(bool, streamError);
        TWideStringStream s(QStringLiteral("abc"));
        try {
            s.SetSize(size);
            QFAIL("no exception");
        } catch (const EStreamError &e) {
            QVERIFY(streamError);
            QCOMPARE(e.message(), message);
        } catch (const platform::ERangeError &e) {
            QVERIFY(!streamError);
            QCOMPARE(e.message(), message);
        }
        QCOMPARE(s.DataString(), QStringLiteral("abc"));
    }

    void setCapacity_data()
    {
        QTest::addColumn<qint64>("capacity");
        QTest::addColumn<qint64>("result");
        QTest::addColumn<QString>("error");
        QTest::newRow("equal to the size") << qint64(6) << qint64(8) << QString();
        QTest::newRow("rounded up") << qint64(13) << qint64(16) << QString();
        QTest::newRow("multiple of 4") << qint64(20) << qint64(20) << QString();
        QTest::newRow("below the size") << qint64(5) << qint64(6) << QStringLiteral("Capacity cannot be less than size");
        QTest::newRow("negative") << qint64(-4) << qint64(6) << QStringLiteral("Negative stream capacity invalid");
    }
    void setCapacity()
    {
        QFETCH(qint64, capacity);
        QFETCH(qint64, result);
        QFETCH(QString, error);
        TWideStringStream s(QStringLiteral("abc"));
        try {
            s.SetCapacity(capacity);
            QVERIFY(error.isEmpty());
        } catch (const platform::Exception &e) {
            QCOMPARE(e.message(), error);
            if (capacity < 0)
                QVERIFY(dynamic_cast<const platform::ERangeError *>(&e));
            else
                QVERIFY(dynamic_cast<const EStreamError *>(&e));
        }
        QCOMPARE(s.Capacity(), result);
        QCOMPARE(s.DataString(), QStringLiteral("abc"));
    }

    void wideBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QByteArray() << QString();
        QTest::newRow("AB") << QByteArray("A\0B\0", 4) << QStringLiteral("AB");
        QTest::newRow("three bytes") << QByteArray("A\0B", 3) << QStringLiteral("AB");
        QTest::newRow("odd high byte") << QByteArray("A\0\xff", 3) << QString(QChar(0x41)) + QChar(0x00ff);
        QTest::newRow("cyrillic") << QByteArray("\x1f\x04\x40\x04", 4) << QStringLiteral("Пр");
    }
    void wideBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(platform::fromWideBytes(bytes), text);
        TWideStringStream s;
        s.WriteBytes(bytes);
        QCOMPARE(s.DataString(), text);
        if (bytes.size() % 2 == 0)
            QCOMPARE(platform::toWideBytes(text), bytes);
    }
};

QTEST_GUILESS_MAIN(TestWideStringStream)
#include "tst_WideStringStream.moc"
