// pelmaro_bench [import|search|start|upload|export|cod|changes|print|word|all] [--carnets N]: the speed
// benchmarks against bare tools and plain C programs on the same generated data. Exit code 1 when
// a goal was missed.
#include "BenchData.h"
#include "Benchmarks.h"

#include "carnet/Session.h"

#include <QApplication>

#include <cstdio>

namespace {

// The platform plugin's and the start's chatter would bury the result lines.
void quietMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

} // namespace

int main(int argc, char **argv)
{
    qInstallMessageHandler(quietMessages);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("PELMARO_SOURCE_DIR"))
        qputenv("PELMARO_SOURCE_DIR", PELMARO_SOURCE_DIR_DEFAULT);
    QApplication app(argc, argv);
    TSession session; // the run state of the program the benchmarks drive
    QStringList args = QCoreApplication::arguments().mid(1);
    int carnets = 0;
    const qsizetype at = args.indexOf(QStringLiteral("--carnets"));
    if (at >= 0 && at + 1 < args.size()) {
        carnets = args.at(at + 1).toInt();
        args.remove(at, 2);
    }
    const QString what = args.value(0, QStringLiteral("all"));
    auto size = [carnets](int standard) { return carnets > 0 ? carnets : standard; };

    bool ok = true;
    if (what == QLatin1String("import") || what == QLatin1String("all"))
        ok = bench::importBenchmark(QStringLiteral(PELMARO_TAMBLOR), size(20000), 5) && ok;
    if (what == QLatin1String("search") || what == QLatin1String("all"))
        ok = bench::searchBenchmark(size(100000)) && ok;
    if (what == QLatin1String("start") || what == QLatin1String("all"))
        ok = bench::startBenchmark(size(100000)) && ok;
    if (what == QLatin1String("upload") || what == QLatin1String("all")) {
        const QString baseline = QStringLiteral(PELMARO_PACKET_BASELINE);
        // Every carnet of the database on the one day. The speed goal holds from 10 000 carnets: below,
        // the start of a Qt program outweighs the packet.
        for (const int count : carnets > 0 ? QList<int>{carnets} : QList<int>{1000, 10000, 100000})
            ok = bench::uploadBenchmark(QStringLiteral(PELMARO_UPLOAD_CHILD), baseline, count, count,
                                        count >= 10000 ? 1.5 : 0) && ok;
    }
    if (what == QLatin1String("print") || what == QLatin1String("all"))
        ok = bench::printBenchmark(size(1000)) && ok; // --carnets N: goods rows of the cover
    if (what == QLatin1String("word") || what == QLatin1String("all"))
        ok = bench::wordBenchmark(size(20000), size(10000)) && ok;
    if (what == QLatin1String("export") || what == QLatin1String("all")) {
        const QString baseline = QStringLiteral(PELMARO_PACKET_BASELINE);
        for (const int count : carnets > 0 ? QList<int>{carnets} : QList<int>{10000, 100000})
            ok = bench::exportBenchmark(QStringLiteral(PELMARO_EXPORT_CHILD), baseline, count, 1.5) && ok;
    }
    if (what == QLatin1String("cod") || what == QLatin1String("all")) {
        // --carnets N: the packet's rows (about 350 bytes each)
        for (const int rows : carnets > 0 ? QList<int>{carnets} : QList<int>{10000, 100000})
            ok = bench::codFileBenchmark(QStringLiteral(PELMARO_CODGEN), rows) && ok;
    }
    if (what == QLatin1String("changes") || what == QLatin1String("all"))
        ok = bench::changesBenchmark(size(20000), 2000) && ok;
    std::printf("%s\n", ok ? "all goals met" : "SOME GOAL NOT MET");
    return ok ? 0 : 1;
}
