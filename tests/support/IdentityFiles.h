#pragma once
// Identity files (i.cod) as the central servers and update packages deliver them: a coded data
// file enciphered with the default key.
#include <QByteArray>
#include <QString>

// The file's bytes with that many records of the chamber, with the key and workstation number.
QByteArray CodedIdentity(int records, const QString &chamber, const QByteArray &key, int numLocale, int version = 4);
