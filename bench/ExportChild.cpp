// bench_export_child PROGRAM_FOLDER OUT: the export benchmark's child, a program of its own: the
// data module started on the program folder the benchmark made, as the main program's start
// leaves it when the user exports, then the synchronisation view's export of every carnet to
// OUT. Prints the export's own seconds; the benchmark compares the whole process.
#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/Session.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "sync/SyncExport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {


// Answers the save dialog with the path given.
class SaveAnswer : public platform::DialogProvider
{
public:
    explicit SaveAnswer(QString path) : path_(std::move(path)) {}
    int message(platform::MsgKind, const QString &, const QString &, int) override { return platform::mbOK; }
    QString selectFolder(const QString &, const QString &) override { return QString(); }
    QString openFile(const QString &, const QString &, const QString &) override { return QString(); }
    QString saveFile(const QString &, const QString &, const QString &) override { return path_; }
    int exec(QDialog *) override { return 0; }

private:
    QString path_;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_export_child PROGRAM_FOLDER OUT\n");
        return 2;
    }
    QCoreApplication core(argc, argv);
    platform::setProgramFolder(QString::fromLocal8Bit(argv[1]));
    TSession session;
    TDM dm;
    dm.DataModuleCreate();
    dm.LoadAll();
    CurrentUser().id = 1;
    platform::setDialogProvider(std::make_unique<SaveAnswer>(QString::fromLocal8Bit(argv[2])));
    TSyncExport exporter(dm.Services(), [](const QString &) {});
    QElapsedTimer timer;
    timer.start();
    const bool written = exporter.aSaveToFileExecute();
    std::printf("%.6f\n", double(timer.nsecsElapsed()) / 1e9);
    std::fflush(stdout);
    // The file is in place: the child ends here. The program's own end (saving the dictionaries,
    // closing the windows) is no part of the export.
    std::_Exit(written ? 0 : 1);
}
