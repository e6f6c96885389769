/*
 * Runs an external worker program and brings its one-line answer back through the event loop.
 * TWorkerProcess handles a single process at a time, and TExchange adds an owner name, so that
 * only the holder can start or end a worker. A chain calls Acquire, then Start once per step,
 * waiting for each reply before the next, and finally Release. A successful Start saves the
 * callback, and the end of the process delivers either the parsed answer or the failure reply
 * prepared beforehand.
 */
#include "carnet/WorkerProcess.h"

#include "globals/EventWriter.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"

#include <QCoreApplication>

#include <QFileInfo>
#include <QMetaObject>
#include <QProcess>

#include <limits>
#include <utility>

namespace {

constexpr quint32 kFileNotFound = 2;
// How long the program's end waits for a worker to finish the write it is in.
constexpr int kWriteGraceMs = 30000;

// Reads the number as 64 bits and then checks it against T, so nothing is cut off: as qint32,
// 70000 passes, while 3000000000 gives nothing.
template <typename T>
std::optional<T> decimal(const QByteArray &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok || value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max())
        return std::nullopt;
    return T(value);
}

} // namespace

QString WorkerCommandLine(const QStringList &fields)
{
    for (const QString &field : fields) {
        // Checked before any process exists, so a bad field raises without side effects. Fields
        // "a", "12" and "5" become "a,12,5".
        if (field.isEmpty() || field.contains(QLatin1Char(',')))
            throw platform::Exception(QStringLiteral("Недопустимое поле командной строки: \"%1\"").arg(field));
    }
    return fields.join(QLatin1Char(','));
}

std::optional<TWorkerReply> ParseWorkerReply(const QByteArray &line)
{
    // The split is at each single space: "12 1025 1 0" gives four parts, but a doubled space adds
    // an empty fifth and the line is refused.
    const QList<QByteArray> parts = line.trimmed().split(' ');
    if (parts.size() != 4)
        return std::nullopt;
    const auto receiver = decimal<qint64>(parts[0]);
    const auto message = decimal<qint32>(parts[1]);
    const auto wParam = decimal<qint32>(parts[2]);
    const auto lParam = decimal<qint32>(parts[3]);
    if (!receiver || !message || !wParam || !lParam)
        return std::nullopt;
    return TWorkerReply{*receiver, *message, *wParam, *lParam};
}

TWorkerProcess::TWorkerProcess(QObject *parent) : QObject(parent) {}

TWorkerProcess::~TWorkerProcess()
{
    // Must precede the wait: waitForFinished emits finished, which would otherwise run the slot
    // and queue a reply on an object being destroyed.
    if (process_)
        process_->disconnect(this);
    EndAndWait(kWriteGraceMs);
}

void TWorkerProcess::End()
{
    if (IsRunning())
        process_->terminate();
}

void TWorkerProcess::EndAndWait(int waitMs)
{
    if (!IsRunning())
        return;
    // While the slot is connected, a successful wait runs finished(), which sets process_ to null.
    // Do not use process_ after the wait unless it timed out.
    process_->terminate();
    // The worker ends as soon as its write is done; one that hangs past that is killed.
    if (!process_->waitForFinished(waitMs)) {
        process_->kill();
        process_->waitForFinished(3000);
    }
}

bool TWorkerProcess::IsRunning() const
{
    return process_ && process_->state() != QProcess::NotRunning;
}

bool TWorkerProcess::Start(const QString &program, const QStringList &fields, const QByteArray &secret)
{
    if (IsRunning())
        throw platform::Exception(QStringLiteral("Обмен уже выполняется"));
    const QString commandLine = WorkerCommandLine(fields);
    // Fields 1 and 2 are the receiver and the message. With "500" and "1025" there, the failure
    // reply is 500 1025 0 1; a missing or non-numeric field counts as 0.
    failure_ = TWorkerReply{fields.value(1).toLongLong(), fields.value(2).toInt(), 0, 1};
    startError_.clear();
    if (!QFileInfo(program).isFile()) {
        startError_ = SystemErrorText(kFileNotFound);
        return false;
    }
    delete process_;
    process_ = new QProcess(this);
    process_->setProgram(program);
    process_->setArguments({commandLine});
    process_->setProcessChannelMode(QProcess::SeparateChannels);
    // Standard error is discarded, so diagnostic text cannot fill a pipe nobody reads or get into
    // the reply.
    process_->setStandardErrorFile(QProcess::nullDevice());
    process_->start();
    if (!process_->waitForStarted()) {
        startError_ = process_->errorString();
        delete process_;
        process_ = nullptr;
        return false;
    }
    // Sent over stdin because command-line arguments can be seen in the system's process list.
    if (!secret.isEmpty())
        process_->write(secret + '\n');
    // Takes effect after the pending bytes are written; the worker then reads end of input instead
    // of waiting for more.
    process_->closeWriteChannel();
    // Connected only after a successful start, so a failed start yields no reply. The slot ignores
    // the exit code: only the output line counts.
    connect(process_, &QProcess::finished, this, &TWorkerProcess::finished);
    return true;
}

void TWorkerProcess::finished()
{
    const QByteArray out = process_->readAllStandardOutput();
    // Only the first line is parsed; later output is ignored, and a line without its line end is
    // still accepted.
    const int end = out.indexOf('\n');
    std::optional<TWorkerReply> reply = ParseWorkerReply(end < 0 ? out : out.left(end));
    // Only a reply to the receiver and message it was given counts.
    if (!reply || reply->receiver != failure_.receiver || reply->message != failure_.message)
        reply = failure_;
    // The process is still emitting its signal, so it cannot be deleted directly. Clearing the
    // pointer lets the reply's receiver start the next worker.
    process_->deleteLater();
    process_ = nullptr;
    const TWorkerReply answer = *reply;
    QMetaObject::invokeMethod(
        this, [this, answer] {
            if (onReply)
                onReply(answer);
        },
        Qt::QueuedConnection);
}

TExchange::TExchange(QObject *parent) : QObject(parent), worker_(this)
{
    worker_.onReply = [this](const TWorkerReply &reply) {
        // The reply belongs to the start it answers, even when its chain has ended meanwhile.
        const auto deliver = std::exchange(reply_, nullptr);
        // reply_ is already empty at this point, so the callback may start another worker and
        // store its own reply without having it wiped afterwards.
        if (deliver)
            deliver(reply);
    };
}

TExchange &TExchange::Instance()
{
    // Made at the first call, so the application object must exist by then to become its parent.
    static TExchange *exchange = new TExchange(QCoreApplication::instance());
    return *exchange;
}

bool TExchange::Acquire(const QString &owner)
{
    if (owner.isEmpty())
        return false;
    if (!owner_.isEmpty())
        return owner_ == owner;
    owner_ = owner;
    // Counts real takings only: a repeated Acquire by the same owner returns earlier and leaves
    // the number as it was.
    ++generation_;
    emit BusyChanged(true);
    return true;
}

void TExchange::Release(const QString &owner)
{
    if (owner_.isEmpty() || owner_ != owner)
        return;
    owner_.clear();
    emit BusyChanged(false);
}

QString TExchange::BusyText() const
{
    return QStringLiteral("Идёт обмен с ЦБД (%1). Дождитесь его окончания.").arg(owner_);
}

QString TExchange::Program() const
{
    return WorkerProgram.isEmpty() ? platform::programFolder() + QStringLiteral("/Tamblor") : WorkerProgram;
}

void TExchange::EndWorker(const QString &owner)
{
    // A chain that no longer holds the exchange cannot end the worker of the next one.
    if (!owner.isEmpty() && owner == owner_)
        worker_.End();
}

void TExchange::EndWorkerAndWait()
{
    worker_.EndAndWait(kWriteGraceMs);
}

bool TExchange::Start(const QString &owner, const QStringList &fields, std::function<void(const TWorkerReply &)> reply,
                      const QByteArray &secret)
{
    if (owner.isEmpty() || owner_ != owner)
        throw platform::Exception(owner_.isEmpty() ? QStringLiteral("Обмен с ЦБД не начат") : BusyText());
    if (!worker_.Start(Program(), fields, secret))
        return false;
    // Stored only after the start succeeded, so a refused start keeps the callback of a run still
    // open. The reply is queued and cannot arrive before this line.
    reply_ = std::move(reply);
    return true;
}
