/*
 * Holds shared routines that report events, copy a file, build the carnet number and compare days.
 * Both outcomes of CopyFileLogged end in WriteEvent, which swallows its own errors so that
 * reporting cannot break the work reported on. copyFile returns failures as Windows error numbers
 * taken from errno, so it clears errno before each open, read, write and commit, and lastFileError
 * must be called directly after the failed one. MaxDate brings its two values to whole day numbers
 * through dayOf before comparing them.
 */
#include "carnet/CommonCarnet.h"

#include "globals/EventIds.h"
#include "globals/StringTools.h"
#include "globals/EventWriter.h"
#include "platform/Dialogs.h"
#include "platform/RtfWriter.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cmath>
#include <limits>

void WriteEvent(quint16 type, quint16 category, quint32 id, const QStringList &strings)
{
    try {
        WriteEventLog(platform::productTitle(), type, category, id, strings);
    } catch (...) {
        // The log is the last resort; a lost event is not the caller's problem.
    }
}

void WriteErrorEvent(const QString &place, const QString &message)
{
    // WriteEvent keeps its own errors; this try covers building the strings before the call.
    try {
        WriteEvent(EVENTLOG_ERROR_TYPE, EventCategory::UserAction, EventId::ProgramError,
                   {QLatin1Char('[') + CurrentUser().name + QLatin1Char(']') + place, message});
    } catch (...) {
    }
}

namespace {

// The Windows number of the failure that just happened: errno when the call set it, else what
// the file layer reports.
quint32 lastFileError(const QFileDevice &file)
{
    const int err = errno;
    if (err != 0)
        return platform::windowsErrorFromErrno(err);
    switch (file.error()) {
    case QFileDevice::PermissionsError:
        return platform::kErrorAccessDenied;
    case QFileDevice::ResourceError:
        return platform::kErrorDiskFull;
    default:
        return platform::kErrorIoDevice;
    }
}

// A missing file inside a missing folder is "path not found", as the system words it.
quint32 refined(quint32 code, const QString &path)
{
    if (code == platform::kErrorFileNotFound && !QFileInfo(path).absoluteDir().exists())
        return platform::kErrorPathNotFound;
    return code;
}

quint32 copyFile(const QString &source, const QString &target,
                 const std::function<void(qint64 done, qint64 total)> &progress)
{
    QFile in(source);
    errno = 0;
    if (!in.open(QIODevice::ReadOnly))
        return refined(lastFileError(in), source);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a return
    // before that leaves an existing target as it was.
    QSaveFile out(target);
    errno = 0;
    if (!out.open(QIODevice::WriteOnly))
        return refined(lastFileError(out), target);
    char buffer[64 * 1024];
    const qint64 total = in.size();
    qint64 done = 0;
    // Progress follows each written piece: 150000 bytes read in full buffers report 65536, 131072
    // and 150000. An empty file reports nothing but is still committed as an empty target.
    for (;;) {
        errno = 0;
        const qint64 n = in.read(buffer, sizeof buffer);
        if (n < 0)
            return lastFileError(in);
        if (n == 0)
            break;
        errno = 0;
        if (out.write(buffer, n) != n)
            return lastFileError(out);
        done += n;
        if (progress)
            progress(done, total);
    }
    errno = 0;
    if (!out.commit())
        return lastFileError(out);
    return 0;
}

} // namespace

quint32 CopyFileLogged(const QString &folder, const QString &name, const QString &folder2,
                       const QString &name2, const std::function<void(qint64 done, qint64 total)> &progress)
{
    QString source, target;
    quint32 code = 0;
    try {
        source = folder + QLatin1Char('/') + name;
        target = folder2 + QLatin1Char('/') + (name2 == QLatin1String("*") ? name : name2);
        code = copyFile(source, target, progress);
    } catch (...) {
        // An exception, also one thrown by progress, becomes this code, so the failure event below
        // is still written.
        code = platform::kErrorNotEnoughMemory;
    }
    if (code == 0)
        WriteEvent(EVENTLOG_SUCCESS, EventCategory::Transfer, EventId::ProgramMessage,
                   {QStringLiteral("копирование файла ") + source + QStringLiteral(" в ") + target +
                    QStringLiteral(" завершено")});
    else
        WriteEvent(EVENTLOG_ERROR_TYPE, EventCategory::Transfer, EventId::FileCopyFailed,
                   {source, target, SystemErrorText(code)});
    return code;
}

QString MakeFullNumber(const QString &xoqn, quint32 serial, const QDate &date)
{
    // A year such as 2005 gives "05"; with xoqn "123", serial 7 and a date in 2024 the result is
    // "RU/123/24/0007".
    const QString year = QStringLiteral("%1").arg(date.year() % 100, 2, 10, QLatin1Char('0'));
    const QString number = QString::fromLatin1(PadLeftTo(QByteArray::number(serial), '0', 4));
    return QStringLiteral("RU/") + xoqn + QLatin1Char('/') + year + QLatin1Char('/') + number;
}

namespace {

// The whole day a value stands for, false when it is none.
bool dayOf(const QVariant &value, qint32 &day)
{
    // Day 0 is 30 December 1899, which makes 5 March 2024 day 45356.
    static const QDate epoch(1899, 12, 30);
    if (!value.isValid() || value.isNull())
        return false;
    auto fromDate = [&](const QDate &d) {
        if (!d.isValid())
            return false;
        const qint64 n = epoch.daysTo(d);
        if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
            return false;
        day = qint32(n);
        return true;
    };
    auto fromNumber = [&](double x) {
        if (!std::isfinite(x))
            return false;
        // The fraction is the time of day and is cut off: 45356.75 gives 45356. The range is
        // checked before the cast, which is undefined for a double that does not fit.
        const double whole = std::trunc(x);
        if (whole < std::numeric_limits<qint32>::min() || whole > std::numeric_limits<qint32>::max())
            return false;
        day = qint32(whole);
        return true;
    };
    switch (value.typeId()) {
    case QMetaType::QDate:
        return fromDate(value.toDate());
    case QMetaType::QDateTime:
        return fromDate(value.toDateTime().date());
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        const QString text = value.toString().trimmed();
        bool ok = false;
        // A number is tried before the date formats, so "45356" is a day number; "05.03.2024
        // 10:15" is no number, and its first ten characters match the first format.
        const double x = text.toDouble(&ok);
        if (ok)
            return fromNumber(x);
        for (const char *format : {"dd.MM.yyyy", "yyyy-MM-dd"}) {
            const QDate d = QDate::fromString(text.left(10), QLatin1String(format));
            if (d.isValid())
                return fromDate(d);
        }
        return false;
    }
    default: {
        bool ok = false;
        const double x = value.toDouble(&ok);
        return ok && fromNumber(x);
    }
    }
}

} // namespace

qint32 MaxDate(const QVariant &first, const QVariant &second)
{
    // A first value of 45356.75 and a second of "06.03.2024" give 45357. Without a first day the
    // result is 0 even when second holds one, so the order of the arguments matters.
    qint32 a = 0, b = 0;
    if (!dayOf(first, a))
        return 0;
    if (!dayOf(second, b))
        return a;
    return qMax(a, b);
}

QByteArray TextToRich(const QString &text, int fontSize)
{
    return platform::plainTextToRtf(text, QStringLiteral("Arial"), fontSize);
}
