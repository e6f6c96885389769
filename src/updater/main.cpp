// Fenrow, the updater. Its arguments together are the update queue, as the main program passed it.
#include "platform/PrivateTemp.h"
#include "platform/ProgramFolder.h"
#include "platform/RussianInterface.h"
#include "updater/Updater.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char **argv)
{
    // Before anything holds a secret: no core dumps; what killed runs left is removed.
    platform::startProcessPrivately();
    // A program without windows of its own; the application object is there for its message boxes.
    QApplication app(argc, argv);
    platform::useRussianInterface(app);
    platform::useSharedUserFolder();
    const QString commandLine = QCoreApplication::arguments().mid(1).join(QLatin1Char(' '));
    return RunUpdater(commandLine, platform::programFolder(), defaultUpdaterHooks());
}
