#pragma once
// Whole-file reads and writes for test set-ups.
#include <QByteArray>
#include <QString>

// The file's bytes; empty when it cannot be read.
QByteArray readTestFile(const QString &path);
// Writes the bytes as the whole file; false when that fails.
bool writeTestFile(const QString &path, const QByteArray &bytes);
