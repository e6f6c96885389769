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
    // Kills a worker still running (its reply is not delivered).
    ~TWorkerProcess() override;

    // Called with the worker's reply through the event loop (a queued call), once per run.
    std::function<void(const TWorkerReply &)> onReply;

    // Starts program with the fields. A secret, when given, is written to the worker's stdin with
    // a line end (the field itself holds "*"). Raises for a bad field or while a worker runs.
    // False when the process could not be started; StartErrorText() then says why.
    bool Start(const QString &program, const QStringList &fields, const QByteArray &secret = QByteArray());
    QString StartErrorText() const { return startError_; }
    bool IsRunning() const;

private:
    void finished();

    QProcess *process_ = nullptr;
    TWorkerReply failure_;
    QString startError_;
};
