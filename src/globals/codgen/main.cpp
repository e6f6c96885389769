// codgen: writes a coded data file enciphered from a plain data packet, keeping the packet's Ver.
// The build uses it for the shipped identity file (default key) and workstation file (the chamber
// key of that identity).
//
//   codgen <program folder> <packet.xml> <output.cod> [<identity packet.xml>]
//
// Without an identity packet the installation's default key is used; with one, the chamber key
// (xoqk) of its record. The keys come from <program folder>/data/settings.ini, as for the programs.
#include "globals/bqDCPcrypt.h"
#include "platform/ClientDataSet.h"
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <exception>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 && args.size() != 5) {
        std::fprintf(stderr, "usage: codgen <program folder> <packet.xml> <output.cod> [<identity packet.xml>]\n");
        return 2;
    }
    try {
        platform::setProgramFolder(args[1]);
        platform::ClientDataSet ds;
        ds.loadFromFile(args[2]);
        bool ok = false;
        const int ver = ds.packetAttribute(QStringLiteral("Ver")).toInt(&ok);
        QByteArray key; // empty: the default key
        if (args.size() == 5) {
            platform::ClientDataSet identity;
            identity.loadFromFile(args[4]);
            key = identity.field(QStringLiteral("xoqk")).asString().toLatin1();
            if (key.isEmpty()) {
                std::fprintf(stderr, "codgen: the identity packet has no chamber key\n");
                return 1;
            }
        }
        SaveCodDataSet(args[3], ds, true, key, ok ? std::optional<int>(ver) : std::nullopt);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "codgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
