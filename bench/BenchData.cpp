/*
 * Turns a row number into carnet and goods values by plain modular arithmetic, then feeds them to
 * three writers: prepared inserts, an XML packet and SQL text. The writers share no state; their
 * rows agree because they call the same two generators with the same n and k, and today's date is
 * the one input read from the machine. Child programs go through one function that forks, starts a
 * launcher, drains the output and waits, and the sqlite3 helpers are thin layers over it. Work
 * done inside this process is measured through /proc instead, where the reset has to come before
 * the work and the reading after it.
 */
#include "BenchData.h"

#include "platform/Cp1251.h"
#include "platform/RtfWriter.h"
#include "platform/SqlConnection.h"
#include "platform/WideBytes.h"

#include <QDate>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QTextStream>
#include <QXmlStreamWriter>

#include <cstdio>
#include <ctime>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace bench {

namespace {

// Cyrillic and Latin names are mixed so that the RTF conversion meets both scripts.
const QStringList kHolders = {QStringLiteral("ООО Ромашка"), QStringLiteral("Acme Trading Ltd"),
                              QStringLiteral("ЗАО Северный ветер"), QStringLiteral("Société Lumière"),
                              QStringLiteral("ИП Кузнецов"), QStringLiteral("Baltic Instruments GmbH")};
const QStringList kExperts = {QStringLiteral("Петров"), QStringLiteral("Иванова"), QStringLiteral("Сидоров")};
const QStringList kGoods = {QStringLiteral("Camera Sony, serial"), QStringLiteral("Tripod Manfrotto"),
                            QStringLiteral("Ноутбук Lenovo"), QStringLiteral("Cable set"),
                            QStringLiteral("Microphone Shure SM58"), QStringLiteral("Light stand")};

QByteArray rtf(const QString &text)
{
    return platform::plainTextToRtf(text, QStringLiteral("Arial"), 9);
}

// Day numbers count from 30 December 1899, so 2 is 01.01.1900 and 45292 is 01.01.2024. Day 0 would
// come out as 30.12.1899, which is why callers leave out dates that are 0.
QString packetDate(qint64 day)
{
    return QDate(1899, 12, 30).addDays(day).toString(QStringLiteral("dd.MM.yyyy"));
}

// An SQL text literal: a quote inside the text is doubled, so O'Neil becomes 'O''Neil'.
QString sqlText(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// An SQLite blob literal, two hex digits a byte: the bytes 41 42 become X'4142'. SQLite then
// stores a blob, as it does for a bound byte array, and not text.
QString sqlBlob(const QByteArray &bytes)
{
    return QStringLiteral("X'") + QString::fromLatin1(bytes.toHex()) + QLatin1Char('\'');
}

// The inverse of packetDate for the current local date. Each writer reads it once before its loop,
// so a run over midnight still uses one day for all its rows.
qint64 todayDay()
{
    return QDate(1899, 12, 30).daysTo(QDate::currentDate());
}

} // namespace

// Everything but the id follows from n, today and xoqn. That lets one writer number the rows from
// 1 and the others from 2 and still describe the same carnets, and lets a caller make a carnet
// again later to learn its guid.
Carnet makeCarnet(int n, qint64 id, qint64 today, const QString &xoqn)
{
    Carnet c;
    c.id = id;
    // The serial runs from 1 to 9999 and g moves on when it wraps: n = 9998 gives 9999 with g 10,
    // n = 9999 gives 1 with g 11. The pair repeats only after 9999 * 90 = 899910 carnets.
    c.gNumber = n % 9999 + 1;
    c.g = 10 + (n / 9999) % 90;
    // Both numbers are padded with zeros, so n = 0 ends in /10/0001.
    c.fullNumber = QStringLiteral("RU/%1/%2/%3").arg(xoqn).arg(c.g, 2, 10, QLatin1Char('0')).arg(c.gNumber, 4, 10, QLatin1Char('0'));
    c.xoqn = xoqn;
    c.language = n % 4 == 3 ? 1036 : 1033;
    c.languageName = c.language == 1033 ? QStringLiteral("English") : QStringLiteral("Français");
    // The list length 6 and 977 have no common factor, so a holder's text comes back only after
    // 5862 carnets.
    c.holder = rtf(kHolders.at(n % kHolders.size()) + QStringLiteral(" %1").arg(n % 977));
    c.address = rtf(QStringLiteral("Москва, ул. Тверская, д. %1").arg(n % 150 + 1));
    // Two carnets in three have a null array here, not an empty text. The writers test isNull()
    // and turn it into SQL NULL or a missing attribute.
    c.representative = n % 3 == 0 ? rtf(QStringLiteral("Представитель %1").arg(n % 53)) : QByteArray();
    c.use = rtf(QStringLiteral("Выставки и ярмарки"));
    // 37 and 700 share no factor, so the start dates spread over 700 different days, from today -
    // 30 back to today - 729.
    c.startDate = today - 30 - (n * 37) % 700;
    c.created = c.startDate - 2;
    // Only odd n were modified, 1 to 19 days after the start and so later than the creation; 0
    // means never modified.
    c.modified = n % 2 ? c.startDate + (n % 20) : 0;
    // The last digit of n picks the status and the end date. Only a 0 gives status 7 with an end
    // in the past; digits 5 to 9 have the same status but end 1 to 300 days ahead.
    switch (n % 10) {
    case 0: // issued and past its end: the overdue pass turns it
        c.status = 7;
        // n is a multiple of ten here, so the end is 1, 11 or 21 days ago. The latest possible
        // start is 30 days ago, so the end still follows the start.
        c.endDate = today - 1 - n % 30;
        break;
    case 1:
    case 2:
    case 3:
        c.status = 9;
        c.endDate = c.startDate + 365;
        break;
    case 4:
        c.status = 6;
        c.endDate = c.startDate + 365;
        break;
    default:
        c.status = 7;
        c.endDate = today + 1 + n % 300;
        break;
    }
    c.expert = kExperts.at(n % kExperts.size());
    // The first group is n itself in hex, which keeps the guids distinct. The product is taken in
    // 64 bits to avoid int overflow, and its remainder below 10^12 fits the twelve digits: n = 1
    // gives {00000001-0000-4000-8000-00009E3779B1}.
    c.guid = QStringLiteral("{%1-0000-4000-8000-%2}")
                 .arg(n, 8, 16, QLatin1Char('0'))
                 .arg(quint64(n) * 2654435761u % 1000000000000ull, 12, 16, QLatin1Char('0'))
                 .toUpper();
    c.sumText = QStringLiteral("сто двадцать тысяч евро");
    c.chamberName = QStringLiteral("Торгово-промышленная палата");
    c.city = QStringLiteral("Москва");
    // One carnet in five has both the date and the number; the two tests must stay alike, or a
    // carnet would get one without the other.
    c.belayDate = n % 5 == 0 ? c.startDate : 0;
    c.belayNumber = n % 5 == 0 ? QStringLiteral("П-%1").arg(n) : QString();
    return c;
}

// Like makeCarnet, depends on its arguments alone, so the goods of a carnet can be made again row
// by row without being kept.
Goods makeGoods(int n, int k)
{
    Goods g;
    // Odd rows stand for a range of two positions: k = 0, 1, 2 give the orders "1", "3-4" and "5"
    // with the numbers 1, 3 and 5. The plain number grows with k, which the text would not do when
    // sorted.
    g.intOrder = k * 2 + 1;
    g.order = k % 2 ? QStringLiteral("%1-%2").arg(g.intOrder).arg(g.intOrder + 1) : QString::number(g.intOrder);
    g.description = rtf(kGoods.at((n + k) % kGoods.size()) + QStringLiteral(" %1").arg(n * 7 + k));
    g.count = 1 + (n + k) % 5;
    // Half steps from 0.5 to 20, and values in hundreds up to 7000: both are exact in binary and
    // short enough that QString::number writes them without loss.
    g.weight = 0.5 * (1 + (n + k) % 40);
    g.value = 100.0 * (1 + (n * 3 + k) % 70);
    g.country = (n + k) % 2 ? QStringLiteral("DE") : QStringLiteral("FR");
    return g;
}

// Both statements are prepared once and run again with new values. A failed insert throws before
// the commit at the end is reached.
void fillDatabase(platform::SqlConnection &db, int count, int goodsPerCarnet, const QString &xoqn)
{
    const qint64 today = todayDay();
    platform::SqlTransaction transaction(db);
    QSqlQuery carnet = db.newQuery();
    // The constants sit in the statement itself; the 24 question marks are filled by position, so
    // a change to the columns must be matched in the value list below and in writeInsertSql.
    carnet.prepare(QStringLiteral(
        "INSERT INTO Ccod (id,GNumber,xoqn,NumLocale,CountCountryInput,CountCountryTransit,Language,Money,"
        "rcMasterHolder,rcMasterAddress,rcRepresentativeName,rcRepresentativeAdr,rcUse,GEndDate,IStartDate,STATUS,"
        "UserNameStart,UserNameReturn,pFilter,gLanguage,guid,G,rFullNum,SumMoneyText,xoqName,xoqCity,LastDate,"
        "CountCountryOutput,belay_date,belay_number,created,modified) VALUES "
        "(?,?,?,1,2,1,?,'EUR',?,?,?,NULL,?,?,?,?,?,'','TRUE',?,?,?,?,?,?,?,?,1,?,?,?,?)"));
    QSqlQuery goods = db.newQuery();
    goods.prepare(QStringLiteral("INSERT INTO Gcod (idC,Intf1Num,f1Num,rcf2Goods,f3Count,f4Weight,f5Value,f6Country) "
                                 "VALUES (?,?,?,?,?,?,?,?)"));
    for (int n = 0; n < count; ++n) {
        const Carnet c = makeCarnet(n, n + 1, today, xoqn);
        // In the order of the question marks, with the end date ahead of the start date. An absent
        // representative is bound as a null of byte array type, the chamber name goes in as wide
        // bytes, and LastDate is the later of creation and change, which is the creation when
        // modified is 0.
        const QVariantList values{c.id, c.gNumber, c.xoqn, c.language, c.holder, c.address,
                                  c.representative.isNull() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(c.representative),
                                  c.use, c.endDate, c.startDate, c.status, c.expert, c.languageName, c.guid, c.g,
                                  c.fullNumber, c.sumText, platform::toWideBytes(c.chamberName), c.city,
                                  qMax(c.created, c.modified), c.belayDate, c.belayNumber, c.created, c.modified};
        for (int i = 0; i < values.size(); ++i)
            carnet.bindValue(i, values.at(i));
        if (!carnet.exec())
            throw platform::EDatabaseError(QStringLiteral("bench insert failed"));
        for (int k = 0; k < goodsPerCarnet; ++k) {
            const Goods g = makeGoods(n, k);
            // The carnet's id ties the goods row to it.
            const QVariantList row{c.id, g.intOrder, g.order, g.description, g.count, g.weight, g.value, g.country};
            for (int i = 0; i < row.size(); ++i)
                goods.bindValue(i, row.at(i));
            if (!goods.exec())
                throw platform::EDatabaseError(QStringLiteral("bench goods insert failed"));
        }
    }
    transaction.commit();
}

// Rows are made, written and dropped one at a time, so memory does not grow with count. QSaveFile
// collects the output in a temporary file that takes the path's name at the commit.
void writePacket(const QString &path, int count, int goodsPerCarnet, const QString &xoqn)
{
    const qint64 today = todayDay();
    QSaveFile file(path);
    file.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&file);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("dataPacket"));
    xml.writeAttribute(QStringLiteral("Name"), QStringLiteral("restore"));
    xml.writeEmptyElement(QStringLiteral("arm"));
    xml.writeAttribute(QStringLiteral("lastKnownChange"), QStringLiteral("12345"));
    for (int n = 0; n < count; ++n) {
        const Carnet c = makeCarnet(n, n + 2, today, xoqn);
        xml.writeStartElement(QStringLiteral("row"));
        // Attributes go to the element opened last, so all calls of this helper must come before
        // the goods list is started.
        auto a = [&xml](const char *name, const QString &value) { xml.writeAttribute(QLatin1String(name), value); };
        a("carnetNo", c.fullNumber);
        a("xoqNumber", c.xoqn);
        a("armNumber", QStringLiteral("1"));
        a("ingoingCountriesCount", QStringLiteral("2"));
        a("transitCountriesCount", QStringLiteral("1"));
        a("language", QString::number(c.language));
        a("currency", QStringLiteral("EUR"));
        // The stored RTF is 8-bit text, while the XML writer takes Unicode and encodes it itself.
        a("holder", platform::fromCp1251(c.holder));
        a("address", platform::fromCp1251(c.address));
        if (!c.representative.isNull())
            a("representative", platform::fromCp1251(c.representative));
        a("usage", platform::fromCp1251(c.use));
        a("expiration", packetDate(c.endDate));
        a("issued", packetDate(c.startDate));
        a("status", QString::number(c.status));
        a("expert", c.expert);
        a("returnExpert", QString());
        a("guid", c.guid);
        a("sumText", c.sumText);
        a("xoqInfo", c.chamberName);
        a("city", c.city);
        a("created", packetDate(c.created));
        // A 0 would be written as the real date 30.12.1899, so the attribute is left out; the same
        // holds for the insurance date below.
        if (c.modified)
            a("modified", packetDate(c.modified));
        a("outgoingCountriesCount", QStringLiteral("1"));
        if (c.belayDate)
            a("insuranceCertificateDate", packetDate(c.belayDate));
        a("insuranceCertificate", c.belayNumber);
        xml.writeStartElement(QStringLiteral("uGoodsList"));
        for (int k = 0; k < goodsPerCarnet; ++k) {
            const Goods g = makeGoods(n, k);
            xml.writeEmptyElement(QStringLiteral("commodity"));
            xml.writeAttribute(QStringLiteral("itemOrder"), g.order);
            xml.writeAttribute(QStringLiteral("description"), platform::fromCp1251(g.description));
            xml.writeAttribute(QStringLiteral("itemCount"), QString::number(g.count));
            xml.writeAttribute(QStringLiteral("weight"), QString::number(g.weight));
            xml.writeAttribute(QStringLiteral("cost"), QString::number(g.value));
            xml.writeAttribute(QStringLiteral("country"), g.country);
        }
        // Closes the goods list, then the row. The commodity elements were written as empty ones
        // and need no end.
        xml.writeEndElement();
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    file.commit();
}

// Spells out as literals what fillDatabase binds, in the same column order, but with ids from 2 to
// match the packet. The single transaction around all rows spares sqlite3 a commit per statement.
void writeInsertSql(const QString &path, int count, int goodsPerCarnet, const QString &xoqn)
{
    const qint64 today = todayDay();
    QSaveFile file(path);
    file.open(QIODevice::WriteOnly);
    QTextStream out(&file);
    out << "BEGIN;\n";
    for (int n = 0; n < count; ++n) {
        const Carnet c = makeCarnet(n, n + 2, today, xoqn);
        const QString rep = c.representative.isNull() ? QStringLiteral("NULL") : sqlBlob(c.representative);
        out << "INSERT INTO Ccod (id,GNumber,xoqn,NumLocale,CountCountryInput,CountCountryTransit,Language,Money,"
               "rcMasterHolder,rcMasterAddress,rcRepresentativeName,rcRepresentativeAdr,rcUse,GEndDate,IStartDate,"
               "STATUS,UserNameStart,UserNameReturn,pFilter,gLanguage,guid,G,rFullNum,SumMoneyText,xoqName,xoqCity,"
               "LastDate,CountCountryOutput,belay_date,belay_number,created,modified) VALUES ("
            << c.id << ',' << c.gNumber << ',' << sqlText(c.xoqn) << ",1,2,1," << c.language << ",'EUR',"
            << sqlBlob(c.holder) << ',' << sqlBlob(c.address) << ',' << rep << ",NULL," << sqlBlob(c.use) << ','
            << c.endDate << ',' << c.startDate << ',' << c.status << ',' << sqlText(c.expert) << ",'','TRUE',"
            << sqlText(c.languageName) << ',' << sqlText(c.guid) << ',' << c.g << ',' << sqlText(c.fullNumber) << ','
            << sqlText(c.sumText) << ',' << sqlBlob(platform::toWideBytes(c.chamberName)) << ',' << sqlText(c.city)
            << ',' << qMax(c.created, c.modified) << ",1," << c.belayDate << ',' << sqlText(c.belayNumber) << ','
            << c.created << ',' << c.modified << ");\n";
        for (int k = 0; k < goodsPerCarnet; ++k) {
            const Goods g = makeGoods(n, k);
            out << "INSERT INTO Gcod (idC,Intf1Num,f1Num,rcf2Goods,f3Count,f4Weight,f5Value,f6Country) VALUES ("
                << c.id << ',' << g.intOrder << ',' << sqlText(g.order) << ',' << sqlBlob(g.description) << ','
                << g.count << ',' << QString::number(g.weight) << ',' << QString::number(g.value) << ','
                << sqlText(g.country) << ");\n";
        }
    }
    out << "COMMIT;\n";
    // The text stream has its own buffer. Without the flush the last statements, COMMIT among
    // them, might not reach the file before it is committed.
    out.flush();
    file.commit();
}

// The command line becomes: launcher, file for the peak figure, program, its arguments. The
// launcher's file is read back once the child has ended. A result left at its defaults has exit
// code -1, so a failed start does not look like a success.
RunResult run(const QString &program, const QStringList &arguments, const QString &stdinFile, bool discardOut,
              const QStringList &environment)
{
    RunResult result;
    int pipeFds[2] = {-1, -1};
    if (!discardOut && pipe(pipeFds) != 0)
        return result;
    // Through the small launcher: a child forked from this large process would count its memory.
    QTemporaryFile peak;
    // A temporary file has no name until it is opened, and the name is needed for the arguments.
    peak.open();
    // All strings are converted before the fork, which leaves the child little to do before exec.
    // argv holds pointers into these arrays, so they must stay unchanged and alive until then.
    std::vector<QByteArray> argStore{QByteArray(PELMARO_PEAK_RSS), peak.fileName().toLocal8Bit(),
                                     program.toLocal8Bit()};
    for (const QString &a : arguments)
        argStore.push_back(a.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &a : argStore)
        argv.push_back(a.data());
    // execvp finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore;
    for (const QString &e : environment)
        envStore.push_back(e.toLocal8Bit());
    const QByteArray input = stdinFile.toLocal8Bit();

    // Taken before the fork, so the time covers starting the process and the launcher too.
    const double start = now();
    const pid_t pid = fork();
    if (pid == 0) {
        // putenv keeps the pointer and does not copy the text, so envStore has to live until exec.
        // It runs in the child, which leaves this process's environment as it was.
        for (QByteArray &e : envStore)
            putenv(e.data());
        if (!input.isEmpty()) {
            const int fd = open(input.constData(), O_RDONLY);
            dup2(fd, 0);
        }
        if (discardOut) {
            const int fd = open("/dev/null", O_WRONLY);
            dup2(fd, 1);
        } else {
            // The child's standard output becomes the pipe's write end; it has no use for the read
            // end.
            dup2(pipeFds[1], 1);
            close(pipeFds[0]);
        }
        // execvp returns only when it failed. _exit then ends the child without running the exit
        // handlers or flushing the stdio buffers copied from the parent; 127 is the shell's code
        // for a command not found.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (!discardOut) {
        // As long as the parent holds the write end open, read would never report the end of the
        // output.
        close(pipeFds[1]);
        char buffer[4096];
        ssize_t got;
        // The pipe is emptied before waiting: a child that fills it blocks until someone reads,
        // and would never end.
        while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
            result.out.append(buffer, qsizetype(got));
        close(pipeFds[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    result.seconds = now() - start;
    // The figure is there only after the launcher has ended. An empty or unreadable one counts as
    // 0.
    result.maxRssKb = peak.readAll().trimmed().toLong();
    // A child ended by a signal has no exit code and gets -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// What the statements select is thrown away, so only the time, memory and exit code are of use to
// the caller.
RunResult sqlite(const QString &database, const QString &sqlFile)
{
    return run(QStringLiteral("sqlite3"), {database}, sqlFile, true);
}

RunResult sqliteText(const QString &database, const QString &sql)
{
    QTemporaryFile file;
    file.open();
    file.write(sql.toUtf8());
    // The child opens the file by name, so the text must have left Qt's buffer. The file is
    // deleted when this function returns, which is after the child has ended.
    file.flush();
    return sqlite(database, file.fileName());
}

// Stops at the first round where either side fails and keeps that round's results, so ok() tells
// the caller. The medians then cover only the complete rounds, and are 0 if there were none.
PairedRuns runPaired(int runs, const std::function<RunResult()> &ours, const std::function<RunResult()> &baseline)
{
    PairedRuns paired;
    QList<double> oursTimes, baselineTimes, printed;
    for (int i = 0; i < runs; ++i) {
        paired.ours = ours();
        paired.baseline = baseline();
        if (!paired.ok())
            break;
        oursTimes << paired.ours.seconds;
        baselineTimes << paired.baseline.seconds;
        // A first line that is not a number counts as 0.
        printed << QString::fromLatin1(paired.ours.out.left(paired.ours.out.indexOf('\n'))).toDouble();
        paired.oursMaxRssKb = std::max(paired.oursMaxRssKb, paired.ours.maxRssKb);
        paired.baselineMaxRssKb = std::max(paired.baselineMaxRssKb, paired.baseline.maxRssKb);
    }
    paired.oursSeconds = median(oursTimes);
    paired.baselineSeconds = median(baselineTimes);
    paired.oursPrinted = median(printed);
    return paired;
}

QString pairedMemory(const PairedRuns &runs, double goalMb, bool &within)
{
    const double mb = double(runs.oursMaxRssKb) / 1024.0;
    // The comparison is strict and uses the unrounded figure: with a goal of 64, 65536 KB misses
    // it, while 65535 KB meets it though it is printed as 64.0.
    within = mb < goalMb;
    return QStringLiteral("peak memory %1 MB (goal < %2 MB: %3), plain C %4 MB")
        .arg(mb, 0, 'f', 1)
        .arg(goalMb, 0, 'f', 0)
        .arg(within ? QStringLiteral("met") : QStringLiteral("NOT met"))
        .arg(double(runs.baselineMaxRssKb) / 1024.0, 0, 'f', 1);
}

// Writing 5 to clear_refs sets the kernel's resident peak back to the current size. A refusal only
// gives a warning, and the benchmark goes on with a figure that includes earlier peaks.
void resetPeakMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (!clear.open(QIODevice::WriteOnly) || clear.write("5") != 1)
        qWarning("bench: the peak memory cannot be set back; it counts the whole bench process");
}

double peakMemoryMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

// The monotonic clock does not jump when the system time is set. Its start point is arbitrary, so
// only differences between two calls mean anything.
double now()
{
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Sorts its own copy, so the caller's list keeps its order. Four values give the third smallest;
// an empty list gives 0.
double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

bool report(const QString &name, double ours, double baseline, double goal, const QString &extra,
            const QString &baselineName)
{
    // A baseline of 0 gives the ratio 0 instead of a division by zero. A goal of 0 or less means
    // there is none: the result is true and the line names no goal. With 3 s against 2 s and a
    // goal of 1.5 the goal is just met.
    const double ratio = baseline > 0 ? ours / baseline : 0;
    const bool ok = goal <= 0 || ratio <= goal;
    QString line = QStringLiteral("%1: %2 s, %3 %4 s, ratio %5")
                       .arg(name, -34)
                       .arg(ours, 0, 'f', 3)
                       .arg(baselineName)
                       .arg(baseline, 0, 'f', 3)
                       .arg(ratio, 0, 'f', 2);
    if (goal > 0)
        line += QStringLiteral(" (goal <= %1: %2)").arg(goal, 0, 'f', 1).arg(ok ? QStringLiteral("met") : QStringLiteral("NOT met"));
    if (!extra.isEmpty())
        line += QStringLiteral("; ") + extra;
    std::printf("%s\n", line.toUtf8().constData());
    // Flushed at once so that the line appears while later benchmarks still run, even when the
    // output goes to a file or pipe.
    std::fflush(stdout);
    return ok;
}

void note(const QString &text)
{
    std::printf("  %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

void copyFile(const QString &from, const QString &to)
{
    // QFile::copy refuses to overwrite, so the old target goes first. If it cannot be removed, the
    // copy fails and the program stops there.
    QFile::remove(to);
    if (!QFile::copy(from, to))
        qFatal("bench: cannot copy %s to %s", qPrintable(from), qPrintable(to));
    // The copy takes over the source's permissions; setting them makes the copy of a read-only
    // file writable.
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace bench
