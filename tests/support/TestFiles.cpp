/*
 * Reads and writes whole files without text mode, so the bytes pass unchanged, line endings
 * included.
 */
#include "support/TestFiles.h"

#include <QFile>

QByteArray readTestFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeTestFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}
