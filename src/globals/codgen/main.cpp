// codgen: writes a coded data file enciphered with the installation's default key from a plain
// data packet, keeping the packet's Ver. The build uses it for the shipped identity file.
//
//   codgen <program folder> <packet.xml> <output.cod>
//
// The keys come from <program folder>/data/settings.ini, as they do for the programs.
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
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: codgen <program folder> <packet.xml> <output.cod>\n");
        return 2;
    }
    try {
        platform::setProgramFolder(args[1]);
        platform::ClientDataSet ds;
        ds.loadFromFile(args[2]);
        bool ok = false;
        const int ver = ds.packetAttribute(QStringLiteral("Ver")).toInt(&ok);
        SaveCodDataSet(args[3], ds, true, QByteArray(), ok ? std::optional<int>(ver) : std::nullopt);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "codgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
