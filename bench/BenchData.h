#pragma once
// Generated carnets for the benchmarks: the same deterministic rows go into a database, into a
// restore data packet and into the SQL text the bare sqlite3 tool runs, so every benchmark
// compares like with like. Plus the timing, the child process runner and the report line.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <functional>

namespace platform {
class SqlConnection;
}

namespace bench {

// One carnet as the database keeps it (day numbers, 8-bit RTF, ...).
struct Carnet
{
    qint64 id = 0;
    int gNumber = 0;
    int g = 0;
    QString fullNumber;
    QString xoqn;
    int language = 1033;
    QString languageName;
    QByteArray holder, address, representative, use; // RTF, code page 1251
    qint64 endDate = 0, startDate = 0, created = 0, modified = 0, belayDate = 0;
    int status = 6;
    QString expert;
    QString guid;
    QString sumText;
    QString chamberName; // stored as UTF-16
    QString city;
    QString belayNumber;
};

struct Goods
{
    QString order; // f1Num
    int intOrder = 0;
    QByteArray description; // RTF
    int count = 0;
    double weight = 0;
    double value = 0;
    QString country;
};

// Carnet number n (0-based) with the id given; today is a day number. About one in ten issued
// carnets is past its end date.
Carnet makeCarnet(int n, qint64 id, qint64 today, const QString &xoqn);
// Goods row k (0-based) of carnet n.
Goods makeGoods(int n, int k);

// Inserts count carnets (ids 1..count) with goodsPerCarnet goods each into Ccod and Gcod, in one
// transaction with prepared statements.
void fillDatabase(platform::SqlConnection &db, int count, int goodsPerCarnet, const QString &xoqn);

// The restore data packet of count carnets (an arm element first, so carnet n gets id n + 2),
// written as a stream, and the SQL text that inserts the very same rows in one transaction.
void writePacket(const QString &path, int count, int goodsPerCarnet, const QString &xoqn);
void writeInsertSql(const QString &path, int count, int goodsPerCarnet, const QString &xoqn);

// A finished child process: wall time, its own peak memory (measured by the small peak_rss
// launcher), exit code and what it printed.
struct RunResult
{
    double seconds = 0;
    long maxRssKb = 0;
    int exitCode = -1;
    QByteArray out;
};
// Runs program with the arguments (no shell), stdin from stdinFile when given, stdout collected
// (or thrown away when discardOut). Extra environment entries NAME=value are added.
RunResult run(const QString &program, const QStringList &arguments, const QString &stdinFile = QString(),
              bool discardOut = false, const QStringList &environment = {});
// The bare tool on a database: sqlite3 db < sqlFile.
RunResult sqlite(const QString &database, const QString &sqlFile);
// The same with the SQL text written to a scratch file first.
RunResult sqliteText(const QString &database, const QString &sql);

// Two commands run in turn, ours then the baseline's, `runs` times: the machine's other work then
// falls on both alike. Each side's median wall time and largest peak memory; the last run of each
// (its exit code and output) is kept.
struct PairedRuns
{
    double oursSeconds = 0, baselineSeconds = 0;
    long oursMaxRssKb = 0, baselineMaxRssKb = 0;
    RunResult ours, baseline;
    // The figure ours printed on its first line, median over the runs (the operation's own time
    // inside its process, where it prints one).
    double oursPrinted = 0;
    bool ok() const { return ours.exitCode == 0 && baseline.exitCode == 0; }
};
PairedRuns runPaired(int runs, const std::function<RunResult()> &ours, const std::function<RunResult()> &baseline);
// "peak memory <ours> MB (goal < <goal> MB: met), plain C <baseline> MB"; within: whether ours is.
QString pairedMemory(const PairedRuns &runs, double goalMb, bool &within);

// The peak memory of an operation run inside the bench process: the kernel's high-water mark set
// back to what is resident now (Linux's clear_refs), then read after the operation (in MB; what
// the process held before counts in it, the data generation's peak does not).
void resetPeakMemory();
double peakMemoryMb();

double now();
// The middle value (of an odd count; the upper middle of an even one).
double median(QList<double> values);

// "<name>: <ours> s, <baselineName> <base> s, ratio <r> (goal <= <goal>)" and whether it is within.
bool report(const QString &name, double ours, double baseline, double goal, const QString &extra = QString(),
            const QString &baselineName = QStringLiteral("bare sqlite3"));
void note(const QString &text);

// A file copied, the target replaced.
void copyFile(const QString &from, const QString &to);

} // namespace bench
