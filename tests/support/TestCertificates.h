#pragma once
// Throw-away certificates for TLS tests, made with the openssl command line.
#include <QString>
#include <QStringList>

// Whether the openssl command can be run.
bool opensslAvailable();

// Runs openssl with the arguments; false (with a warning showing its output) when it fails.
bool runOpenssl(const QStringList &arguments);

// A self-signed certificate <folder>/<name>.pem with its unencrypted key <folder>/<name>.key.
// subject: "/CN=localhost/O=..."; altNames: "DNS:localhost,IP:127.0.0.1" or empty; keyType:
// "rsa:2048" or "ec" (P-256). False (with a warning) when openssl fails.
bool makeTestCertificate(const QString &folder, const QString &name, const QString &subject,
                         const QString &altNames = QString(), const QString &keyType = QStringLiteral("rsa:2048"));

// <folder>/<name>.p12 from <name>.pem and <name>.key, protected by the password (may be empty).
bool makeTestPkcs12(const QString &folder, const QString &name, const QString &password = QString());
