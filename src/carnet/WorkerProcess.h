#pragma once
// Start of the exchange worker and its reply. The worker gets the comma-separated field text as
// its one argument (no shell); it answers with one line "<receiver> <message> <wParam> <lParam>"
// on stdout. A worker that ends without a well-formed reply counts as the failure reply
// (wParam 0, lParam 1), so a chain waiting for the reply always goes on.
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QProcess;

struct TWorkerReply
{
    qint64 receiver = 0;
    qint32 message = 0;
    qint32 wParam = 0;
    qint32 lParam = 0;
};

// The fields joined by commas. Raises platform::Exception when a field is empty or holds "," (the
// worker splits at commas and skips empty fields, so such a field would shift the others).
QString WorkerCommandLine(const QStringList &fields);

// The reply line (its line end optional); nothing when it is not four decimal integers.
std::optional<TWorkerReply> ParseWorkerReply(const QByteArray &line);

class TWorkerProcess : public QObject
{
    Q_OBJECT
public:
    explicit TWorkerProcess(QObject *parent = nullptr);
    // Ends a worker still running as End() does and waits for it (its reply is not delivered).
    ~TWorkerProcess() override;

    // Called with the worker's reply through the event loop (a queued call), once per run.
    std::function<void(const TWorkerReply &)> onReply;

    // Starts program with the fields. A secret, when given, is written to the worker's stdin with
    // a line end (the field itself holds "*"). Raises for a bad field or while a worker runs.
    // False when the process could not be started; StartErrorText() then says why.
    bool Start(const QString &program, const QStringList &fields, const QByteArray &secret = QByteArray());
    QString StartErrorText() const { return startError_; }
    bool IsRunning() const;
    // Asks a running worker to end (SIGTERM): it ends at once while it waits on the network, and
    // only after finishing the write it is in while it stores its result. Its end then comes as
    // the failure reply, unless it had already answered.
    void End();
    // End(), then waits for the worker to be gone (at most waitMs; then it is killed).
    void EndAndWait(int waitMs);

private:
    void finished();

    QProcess *process_ = nullptr;
    TWorkerReply failure_;
    QString startError_;
};

// The program's one exchange with the worker. A chain that runs the worker (the synchronisation,
// the restore chain, the project import, the import of restore data) holds it from its first step
// to its end, so two chains never run workers at once nor read each other's result files. The
// worker's reply goes to the chain whose start it answers, and to no other.
class TExchange : public QObject
{
    Q_OBJECT
public:
    // The program's instance (owned by the application object).
    static TExchange &Instance();

    // Takes the exchange for the owner (a short Russian name of the chain); false when another
    // chain holds it. Taking it again for the same owner succeeds.
    bool Acquire(const QString &owner);
    // Gives it back; a worker still running keeps its reply to its chain.
    void Release(const QString &owner);
    bool IsBusy() const { return !owner_.isEmpty(); }
    // Counts the takings of the exchange: tells one exchange from the next.
    quint64 Generation() const { return generation_; }
    QString Owner() const { return owner_; }
    // What a refused start tells the user.
    QString BusyText() const;

    // Starts the worker for the owner, which must hold the exchange; the reply is a queued call of
    // reply. Raises for a bad field, a start by another owner or while a worker runs; false when
    // the process could not be started (StartErrorText() says why).
    bool Start(const QString &owner, const QStringList &fields, std::function<void(const TWorkerReply &)> reply,
               const QByteArray &secret = QByteArray());
    QString StartErrorText() const { return worker_.StartErrorText(); }
    bool IsRunning() const { return worker_.IsRunning(); }
    // Ends the owner's running worker (TWorkerProcess::End); its chain gets the failure reply.
    void EndWorker(const QString &owner);
    // Ends whatever worker runs and waits for it, for the program's end: the worker's current
    // write is finished first.
    void EndWorkerAndWait();

    // The worker program: the program folder's Tamblor unless set (tests).
    QString WorkerProgram;
    QString Program() const;

signals:
    void BusyChanged(bool busy);

private:
    explicit TExchange(QObject *parent);

    TWorkerProcess worker_;
    QString owner_;
    quint64 generation_ = 0;
    std::function<void(const TWorkerReply &)> reply_;
};
