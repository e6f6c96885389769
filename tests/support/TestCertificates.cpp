/*
 * Makes certificates by running the openssl command as a child process. makeTestPkcs12 bundles the
 * .pem and .key files that makeTestCertificate writes, so it needs an earlier call with the same
 * folder and name. Both only build the argument list and leave the waiting and the failure report
 * to runOpenssl.
 */
#include "support/TestCertificates.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QtDebug>

bool runOpenssl(const QStringList &arguments)
{
    QProcess openssl;
    // Error messages go to standard error, so the channels are merged for readAll() to include
    // them in the warning.
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // A command that cannot start fails here too, because waitForFinished() then returns false;
    // the limit is 60 seconds.
    if (!openssl.waitForFinished(60000) || openssl.exitStatus() != QProcess::NormalExit || openssl.exitCode() != 0) {
        qWarning() << "openssl" << arguments << "failed:" << openssl.readAll();
        return false;
    }
    return true;
}

bool opensslAvailable()
{
    return !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty();
}

bool makeTestCertificate(const QString &folder, const QString &name, const QString &subject, const QString &altNames,
                         const QString &keyType)
{
    const QString base = folder + QLatin1Char('/') + name;
    QStringList arguments{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-nodes"),
                          QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), subject,
                          QStringLiteral("-keyout"), base + QStringLiteral(".key"), QStringLiteral("-out"),
                          base + QStringLiteral(".pem"), QStringLiteral("-newkey"), keyType};
    // "ec" names no curve, whereas "rsa:2048" already carries its size.
    if (keyType == QLatin1String("ec"))
        arguments << QStringLiteral("-pkeyopt") << QStringLiteral("ec_paramgen_curve:prime256v1");
    if (!altNames.isEmpty())
        arguments << QStringLiteral("-addext") << QStringLiteral("subjectAltName=") + altNames;
    return runOpenssl(arguments);
}

bool makeTestPkcs12(const QString &folder, const QString &name, const QString &password)
{
    const QString base = folder + QLatin1Char('/') + name;
    // With an empty password the argument is just "pass:", which keeps openssl from asking for
    // one.
    return runOpenssl({QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-in"),
                       base + QStringLiteral(".pem"), QStringLiteral("-inkey"), base + QStringLiteral(".key"),
                       QStringLiteral("-out"), base + QStringLiteral(".p12"), QStringLiteral("-passout"),
                       QStringLiteral("pass:") + password});
}
