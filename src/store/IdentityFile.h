#pragma once
// The workstation's identity file data/i.cod: the chamber's number and key, the workstation's
// number, the exchange server's address and the chamber's names, as one record enciphered with the
// installation's default key. The main program, its synchronisation and the exchange worker all
// read it here.
#include <QByteArray>
#include <QString>

namespace platform {
class ClientDataSet;
}

namespace store {

struct TIdentity
{
    QString xoqn;            // the chamber's number
    QByteArray xoqk;         // the chamber's key, code page 1251 bytes
    quint32 numLocale = 0;   // the workstation's number
    bool usersOld = false;   // the user list has already been seeded
    QString sadr;            // the exchange server's address (empty when the file has none)
    qint32 sport = 0;        // its port (0 when the file has none)
};

// Loads the identity file at path into ds and its Ver into version: as a coded packet, else in
// the older transform format. Raises when neither reads it; how many records it held is for
// IsUsableIdentity to judge.
void LoadIdentityFile(const QString &path, platform::ClientDataSet &ds, quint32 &version);
// True when ds holds the one record an identity file must hold.
bool IsUsableIdentity(const platform::ClientDataSet &ds);
// The values of ds's first record. Raises when the number, the key, the workstation number or the
// seeding flag is missing.
TIdentity IdentityOf(platform::ClientDataSet &ds);

// Why the enciphered bytes of an identity file (the server's answer) must not replace the
// workstation's: not readable, not exactly one record, or issued to another chamber than xoqn.
// Empty when they may.
QString IdentityFault(const QByteArray &enciphered, const QByteArray &xoqn);

} // namespace store
