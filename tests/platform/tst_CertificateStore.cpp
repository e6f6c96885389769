#include "platform/CertificateStore.h"

#include "support/TestCertificates.h"
#include "support/TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class TestCertificateStore : public QObject
{
    Q_OBJECT

    QTemporaryDir work_;
    QString store_; // a store with every kind of file

private slots:
    void initTestCase()
    {
        if (!opensslAvailable())
            QSKIP("the openssl command is needed to make test certificates");
        const QString w = work_.path();
        store_ = w + QStringLiteral("/MY");
        QVERIFY(QDir().mkpath(store_));
        QVERIFY(makeTestCertificate(w, QStringLiteral("alpha"), QStringLiteral("/C=RU/O=Chamber/CN=Alpha Pelmaro")));
        QVERIFY(makeTestCertificate(w, QStringLiteral("beta"), QStringLiteral("/CN=Beta"), QString(),
                                    QStringLiteral("ec")));
        QVERIFY(makeTestCertificate(w, QStringLiteral("gamma"), QStringLiteral("/CN=Gamma Pelmaro")));
        QVERIFY(makeTestCertificate(w, QStringLiteral("delta"), QStringLiteral("/CN=Delta Pelmaro")));
        QVERIFY(makeTestCertificate(w, QStringLiteral("epsilon"), QStringLiteral("/CN=Epsilon Pelmaro")));
        QVERIFY(makeTestCertificate(w, QStringLiteral("zeta"), QStringLiteral("/CN=Zeta Pelmaro")));
        QVERIFY(makeTestPkcs12(w, QStringLiteral("gamma")));
        QVERIFY(makeTestPkcs12(w, QStringLiteral("delta"), QStringLiteral("secret")));

        // Key first, then the certificate, in one file.
        QVERIFY(writeTestFile(store_ + QStringLiteral("/01-alpha.pem"),
                          readTestFile(w + QStringLiteral("/alpha.key")) + readTestFile(w + QStringLiteral("/alpha.pem"))));
        // Certificate and key in two files of the store.
        QVERIFY(QFile::copy(w + QStringLiteral("/beta.pem"), store_ + QStringLiteral("/02-beta.crt")));
        QVERIFY(QFile::copy(w + QStringLiteral("/beta.key"), store_ + QStringLiteral("/09-beta.key")));
        QVERIFY(QFile::copy(w + QStringLiteral("/gamma.p12"), store_ + QStringLiteral("/03-gamma.p12")));
        // Protected by a password nobody can give: skipped.
        QVERIFY(QFile::copy(w + QStringLiteral("/delta.p12"), store_ + QStringLiteral("/04-delta.pfx")));
        // DER, no key anywhere.
        QVERIFY(runOpenssl({QStringLiteral("x509"), QStringLiteral("-in"), w + QStringLiteral("/epsilon.pem"),
                            QStringLiteral("-outform"), QStringLiteral("DER"), QStringLiteral("-out"),
                            store_ + QStringLiteral("/05-epsilon.der")}));
        QVERIFY(writeTestFile(store_ + QStringLiteral("/06-junk.pem"), "-----BEGIN CERTIFICATE-----\nbroken\n"));
        // An encrypted key is skipped, its certificate stays.
        QVERIFY(runOpenssl({QStringLiteral("pkey"), QStringLiteral("-in"), w + QStringLiteral("/zeta.key"),
                            QStringLiteral("-aes256"), QStringLiteral("-passout"), QStringLiteral("pass:x"),
                            QStringLiteral("-out"), w + QStringLiteral("/zeta-encrypted.key")}));
        QVERIFY(writeTestFile(store_ + QStringLiteral("/07-zeta.pem"), readTestFile(w + QStringLiteral("/zeta.pem"))
                                                                       + readTestFile(w + QStringLiteral("/zeta-encrypted.key"))));
    }

    void readsEveryKindOfFile()
    {
        const auto store = platform::CertificateStore::fromFolder(store_);
        QStringList subjects;
        QStringList withKeys;
        for (const auto &certificate : store.certificates()) {
            subjects << certificate.subject;
            if (!certificate.privateKey.isEmpty())
                withKeys << certificate.subject;
        }
        QCOMPARE(subjects, QStringList({QStringLiteral("RU, Chamber, Alpha Pelmaro"), QStringLiteral("Beta"),
                                        QStringLiteral("Gamma Pelmaro"), QStringLiteral("Epsilon Pelmaro"),
                                        QStringLiteral("Zeta Pelmaro")}));
        QCOMPARE(withKeys, QStringList({QStringLiteral("RU, Chamber, Alpha Pelmaro"), QStringLiteral("Beta"),
                                        QStringLiteral("Gamma Pelmaro")}));
    }

    void findBySubject_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fileName"); // empty: none found
        QTest::addColumn<QByteArray>("algorithm");
        QTest::newRow("any case, first with a key") << "pelmaro" << "01-alpha.pem" << QByteArray("RSA");
        QTest::newRow("empty text matches any") << "" << "01-alpha.pem" << QByteArray("RSA");
        QTest::newRow("another value of the subject") << "chamber" << "01-alpha.pem" << QByteArray("RSA");
        QTest::newRow("key in another file") << "Beta" << "02-beta.crt" << QByteArray("EC");
        QTest::newRow("pkcs12 without password") << "gamma" << "03-gamma.p12" << QByteArray("RSA");
        QTest::newRow("pkcs12 with a password") << "Delta" << "" << QByteArray();
        QTest::newRow("no key") << "Epsilon" << "" << QByteArray();
        QTest::newRow("encrypted key") << "Zeta" << "" << QByteArray();
        QTest::newRow("no such subject") << "Nobody" << "" << QByteArray();
    }
    void findBySubject()
    {
        QFETCH(QString, text);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, algorithm);
        auto store = platform::CertificateStore::fromFolder(store_);
        const auto found = store.findBySubject(text);
        if (fileName.isEmpty()) {
            QVERIFY(!found);
            QCOMPARE(store.lastError(), platform::kErrorCertificateNotFound);
            return;
        }
        QVERIFY(found);
        QCOMPARE(store.lastError(), 0u);
        QCOMPARE(found->fileName, fileName);
        QCOMPARE(found->keyAlgorithm, algorithm);
        QVERIFY(found->privateKey.startsWith("-----BEGIN PRIVATE KEY-----"));
        QVERIFY(!found->certificate.isEmpty());
    }

    void missingFolderIsAnEmptyStore()
    {
        auto store = platform::CertificateStore::fromFolder(work_.path() + QStringLiteral("/none"));
        QVERIFY(store.certificates().isEmpty());
        QVERIFY(!store.findBySubject(QString()));
        QCOMPARE(store.lastError(), platform::kErrorCertificateNotFound);
    }

    void namedStoreLivesInTheUserDataFolder()
    {
        QTemporaryDir home;
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        QCoreApplication::setOrganizationName(QStringLiteral("Brosquel"));
        QCoreApplication::setApplicationName(QStringLiteral("Pelmaro"));
        const QString folder = platform::certificateStoreFolder(QStringLiteral("MY"));
        QCOMPARE(folder, home.path() + QStringLiteral("/Brosquel/Pelmaro/MY"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(store_ + QStringLiteral("/03-gamma.p12"), folder + QStringLiteral("/g.p12")));
        platform::CertificateStore store(QStringLiteral("MY"));
        QVERIFY(store.findBySubject(QStringLiteral("Gamma")));
        QVERIFY(platform::CertificateStore(QStringLiteral("ROOT")).certificates().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCertificateStore)
#include "tst_CertificateStore.moc"
