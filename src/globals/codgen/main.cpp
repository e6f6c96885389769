// codgen: writes a coded data file enciphered from a plain data packet, the packet's bytes (its Ver
// with them) as they stand. The build uses it for the shipped identity file (default key) and
// workstation file (the chamber key of that identity).
//
//   codgen <program folder> <packet.xml> <output.cod> [<identity packet.xml>]
//
// Without an identity packet the installation's default key is used; with one, the chamber key
// (xoqk) of its record. The keys come from <program folder>/data/settings.ini, as for the programs.
// The packet is read twice, piece by piece, never whole: once to check that it is a data packet,
// once through the cipher into the file.
#include "globals/CodFileWriter.h"
#include "platform/ClientDataSet.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>

#include <cstdio>
#include <exception>

namespace {

// Well-formed XML whose root element is DATAPACKET.
void checkPacket(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw platform::Exception(QStringLiteral("cannot open %1: %2").arg(path, file.errorString()));
    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("DATAPACKET"))
        throw platform::Exception(QStringLiteral("%1 is no data packet").arg(path));
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        throw platform::Exception(QStringLiteral("%1 is no data packet: %2 (line %3)")
                                      .arg(path, xml.errorString())
                                      .arg(xml.lineNumber()));
}

void encipher(const QString &from, const QString &to, const QByteArray &key)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw platform::Exception(QStringLiteral("cannot open %1: %2").arg(from, in.errorString()));
    TCodFileWriter out(to, true, key);
    QByteArray piece(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 count = in.read(piece.data(), piece.size());
        if (count < 0)
            throw platform::Exception(QStringLiteral("cannot read %1: %2").arg(from, in.errorString()));
        if (count == 0)
            break;
        if (out.write(piece.constData(), count) != count)
            out.raiseFailure();
    }
    out.commit();
}

} // namespace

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
        checkPacket(args[2]);
        encipher(args[2], args[3], key);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "codgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
