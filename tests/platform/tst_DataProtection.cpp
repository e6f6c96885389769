/*
 * Checks that ProtectText turns text into a stored form which UnprotectText reads back, and that
 * altered forms are refused. Both work with a key file at dataProtectionKeyPath(). Qt Test calls
 * init() before each test and each data row, so every run starts without that file.
 */
#include "platform/DataProtection.h"
#include "platform/Exception.h"

#include "support/TempProgramFolder.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

class TestDataProtection : public QObject
{
    Q_OBJECT

    TempProgramFolder program_; // and with it a temporary home

private slots:
    void init() { QFile::remove(platform::dataProtectionKeyPath()); }

    void roundTripMakesAPrivateKey()
    {
        const QString secret = QStringLiteral("пароль, с запятой & знаками");
        const QString stored = platform::ProtectText(secret);
        QVERIFY(stored.startsWith("P1:"));
        QVERIFY(!stored.contains(secret));
        QVERIFY(platform::IsProtectedText(stored));
        QCOMPARE(platform::UnprotectText(stored), secret);
        // A fresh nonce each time: the same text never gives the same form.
        QVERIFY(platform::ProtectText(secret) != stored);
        QCOMPARE(platform::UnprotectText(platform::ProtectText(QString())), QString());

        const QFileInfo key(platform::dataProtectionKeyPath());
        QVERIFY(key.exists());
        QCOMPARE(key.size(), qint64(32));
        // The mask keeps only the group and other bits, and none may be set: the key is for its
        // owner alone.
        QCOMPARE(key.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
    }

    void plainValueIsReadAsItStands()
    {
        // Text without the "P1:" prefix comes back unchanged, and reading it must not create a key
        // file.
        QCOMPARE(platform::UnprotectText(QStringLiteral("old plain")), QStringLiteral("old plain"));
        QCOMPARE(platform::UnprotectText(QString()), QString());
        QVERIFY(!QFile::exists(platform::dataProtectionKeyPath()));
    }

    void foreignOrDamagedFormsAreRefused_data()
    {
        QTest::addColumn<int>("damage"); // 0 another user's key, 1 flipped byte, 2 no Base64, 3 too short
        QTest::newRow("other key") << 0;
        QTest::newRow("flipped byte") << 1;
        QTest::newRow("not base64") << 2;
        QTest::newRow("too short") << 3;
    }

    void foreignOrDamagedFormsAreRefused()
    {
        QFETCH(int, damage);
        QString stored = platform::ProtectText(QStringLiteral("secret"));
        switch (damage) {
        case 0:
            // With the key gone, the form made a moment ago can no longer be opened.
            QVERIFY(QFile::remove(platform::dataProtectionKeyPath()));
            break;
        case 1: {
            QByteArray data = QByteArray::fromBase64(stored.mid(3).toLatin1());
            // One flipped bit leaves valid Base64 of the same length, so only a check of the
            // content can refuse it.
            data[14] = char(data[14] ^ 1);
            stored = "P1:" + QString::fromLatin1(data.toBase64());
            break;
        }
        case 2:
            stored = "P1:@@@";
            break;
        default:
            // Ten bytes decode without error but are too few for a stored form.
            stored = "P1:" + QString::fromLatin1(QByteArray(10, 'x').toBase64());
        }
        QVERIFY_THROWS_EXCEPTION(platform::Exception, platform::UnprotectText(stored));
    }
};

QTEST_GUILESS_MAIN(TestDataProtection)
#include "tst_DataProtection.moc"
