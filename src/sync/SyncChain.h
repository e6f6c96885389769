#pragma once
// The step chains of the synchronisation view, kept apart from its widgets. A synchronisation run
// (messages 1026-1033: hello, identity file, second hello, version, changes, upload day by day,
// update downloads and the updater start) and the restore chain (1034-1039: the same first four
// steps, then the restore data download) start the worker once per step; each step's handler
// reads the worker's reply and result files, decides, and posts the next message to itself as a
// queued call. Every path of a chain ends with its end message.
#include "carnet/CarnetServices.h"
#include "sync/SyncUpdates.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class TChangeApplier;

class TSyncChain : public QObject
{
    Q_OBJECT
public:
    enum Message : int {
        WSync1 = 1026,
        WSyncCod = 1027,
        WSync2 = 1028,
        WSyncVersion = 1029,
        WSyncChange = 1030,
        WSyncPostDay = 1031,
        WSyncUpdate = 1032,
        WSyncEnd = 1033,
        WLF1 = 1034,
        WLFCod = 1035,
        WLF2 = 1036,
        WLFVersion = 1037,
        WRestore = 1038,
        WLFEnd = 1039,
    };
    enum class Chain { None, Sync, Restore };

    // The program version every worker command line of the chains carries.
    static QString ProgramVersion();
    // The receiver number the worker's reply names (the view's "window").
    static constexpr qint64 kReceiver = 1026;

    explicit TSyncChain(const TCarnetServices &services, QObject *parent = nullptr);
    ~TSyncChain() override;

    // ---- what the chain needs of its surroundings; unset ones use the program's own
    // Starts the worker with the fields; its reply must reach Message(). False with the reason
    // when the process could not start. Default: the program's one exchange.
    std::function<bool(const QStringList &fields, QString &error)> StartWorker;
    // Ends the chain's running worker when the run is broken. Default: the program's one
    // exchange ends it (at once while it waits on the network, after its write while it stores).
    std::function<void()> EndWorker;
    // One entry of the view's log (an entry with line breaks becomes several lines).
    std::function<void(const QString &entry)> AppendLog;
    // The running state changed (actions, cursor).
    std::function<void()> StateChanged;
    // Asks the main window to close; true when it closes. Default: fMain.
    std::function<bool()> CloseMainWindow;
    // Starts the updater with its one argument. Default: the program folder's Fenrow, detached.
    std::function<bool(const QString &argument, QString &error)> StartUpdater;
    // The pause before the changes are applied (ms); the window goes on meanwhile.
    int ChangePauseMs = 2000;
    // How long one slice of the changes may hold the window (ms); it repaints between slices.
    int ChangeSliceMs = 100;

    // ---- actions
    void aStart2Execute();
    void aBreakExecute();
    void aLoadFromFile2Execute();

    // A message of a chain: one the chain posted to itself or the worker's reply. A message
    // whose lParam is neither 1 nor 2 is ignored.
    void Message(int message, qint32 wParam, qint32 lParam);

    Chain Running() const { return running_; }
    bool IsRunning() const { return running_ != Chain::None; }
    bool BreakFlag() const { return break_; }
    const QStringList &UpdateList() const { return updateList_; }
    // The start day the last upload began with (day number).
    qint64 StartDay() const { return startDay_; }

    // The owner names of the two chains in the program's one exchange.
    static QString SyncOwner();
    static QString RestoreOwner();

private:
    struct Step;
    const Step &step(int message) const;
    void post(int message, qint32 wParam);
    void log(const QString &entry);
    void end();
    void begin(Chain chain);
    // When the break flag is set: the break line, the end message, true.
    bool breakRun(const Step &s);
    void failWith(const Step &s, const QString &statusText, const QString &logLine);
    bool startWorker(const Step &s, const QStringList &ownFields, const QStringList &after = {});

    void helloStep(const Step &s, qint32 wParam);
    void identityStep(const Step &s, qint32 wParam);
    void versionStep(const Step &s, qint32 wParam);
    void changeStep(qint32 wParam);
    void postDayStep(qint32 wParam);
    void updateStep(qint32 wParam);
    void restoreStep(qint32 wParam);

    bool firstHelloCheck(const Step &s, QString &text);
    bool secondHelloCheck(const Step &s);
    bool reloadIdentity(const Step &s);
    void beginChanges(const QByteArray &xml);
    void applyChanges();
    // True when long work runs: then runs once it has ended.
    bool waitForBackgroundWork(const std::function<void()> &then);
    void changeFailed(const QString &message);
    std::optional<qint64> uploadStartDay(QString &failure) const;
    bool workOutStartDay();
    void buildUpdateList();
    void startUpdater();

    TCarnetServices services_;
    Chain running_ = Chain::None;
    bool break_ = false;
    qint64 startDay_ = 0;
    // The upload start day the cleaning of this run spared carnets from; the upload starts no
    // later than it.
    std::optional<qint64> keptFromDay_;
    std::unique_ptr<TChangeApplier> applier_;
    QStringList updateList_;
};
