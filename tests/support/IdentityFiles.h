#pragma once
// Identity files (i.cod) as the central servers and update packages deliver them: a coded data
// file enciphered with the default key.
#include <QByteArray>
#include <QString>

// The plain packet of such a file: that many records of the chamber, with the key, the workstation
// number, usersOld, the first server's address and port and the chamber's names in English and
// French; Ver when version is not 0.
QByteArray IdentityPacket(int records, const QString &chamber, const QByteArray &key, int numLocale, int version = 4,
                          bool usersOld = true, const QString &sadr = QStringLiteral("localhost"), int sport = 8443);
// The file's bytes with that many records of the chamber, with the key, the workstation number,
// usersOld, the first server's address and port and the chamber's names in English and French.
QByteArray CodedIdentity(int records, const QString &chamber, const QByteArray &key, int numLocale, int version = 4,
                         bool usersOld = true, const QString &sadr = QStringLiteral("localhost"), int sport = 8443);
// A plain packet enciphered with the default key, as a coded data file holds it.
QByteArray CodedPacket(const QByteArray &plain);
