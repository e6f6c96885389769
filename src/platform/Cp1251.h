#pragma once
// Code page 1251 (Cyrillic), both directions. "ANSI" strings of the system are QByteArrays holding
// these bytes; a character outside the code page becomes "?".
#include <QByteArray>
#include <QString>

namespace platform {

QChar cp1251ToChar(unsigned char byte);
char charToCp1251(QChar ch);
QString fromCp1251(const QByteArray &bytes);
QByteArray toCp1251(const QString &text);
// True when toCp1251 would keep every character (no "?" substituted).
bool representableInCp1251(const QString &text);

} // namespace platform
