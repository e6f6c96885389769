// Tamblor, the exchange worker. Its one argument is the comma-separated field text; the reply is
// the one line it prints on stdout. The project-system password, when asked for, is the first
// line of stdin.
#include "platform/PrivateTemp.h"
#include "platform/ProgramFolder.h"
#include "platform/RussianInterface.h"
#include "platform/WriteSection.h"
#include "worker/Tamblor.h"

#include <QApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

int main(int argc, char **argv)
{
    // Before anything holds a secret: no core dumps; what killed runs left is removed.
    platform::startProcessPrivately();
    // The main program ends a worker with SIGTERM (a break, or quitting): at once while it waits
    // on the network, only after the write it is in while it stores a result.
    platform::EndOnTerminateOutsideWrites();
    // No window of its own; the application object is there for the dialogs some operations show.
    QApplication app(argc, argv);
    platform::useRussianInterface(app);
    // The certificate store is the user's, shared with the main program.
    platform::useSharedUserFolder();
    const QString commandLine = QCoreApplication::arguments().mid(1).join(QLatin1Char(' '));
    auto readSecret = [] {
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly))
            return QString();
        QByteArray line = in.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        return QString::fromUtf8(line);
    };
    auto writeReply = [](const QByteArray &line) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        std::fflush(stdout);
    };
    return RunTamblor(commandLine, readSecret, writeReply);
}
