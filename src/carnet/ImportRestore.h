#pragma once
// Two administrator operations of the main window that fill an empty carnet database from
// elsewhere: the archive restore (aImport) copies the data files of an archive folder back, and
// the import of restore data (aRollback) has the exchange worker import a file received from the
// central server into a working copy of the database, row by row, which then replaces it.
// Both refuse to run while the database holds a carnet.
#include "carnet/CarnetServices.h"
#include "platform/BackgroundWork.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>

class QTemporaryDir;
class TfMain;

// The message of the worker's replies to the import chain.
inline constexpr int kRollbackMessage = 1025;

// The restore data file at path deciphered with the chamber key into zipPath, a piece at a time;
// progress is told the bytes done and the file's size. Raises platform::Exception.
void DecipherRestoreFile(const QString &path, const QByteArray &key, const QString &zipPath,
                         const std::function<void(qint64 done, qint64 total)> &progress = {});
// Member 0 of the restore archive at zipPath written to packetPath a piece at a time, refused when
// it declares or unpacks to more than limit bytes or more than the disk has free; progress is told
// the bytes written and the member's size. Raises platform::Exception with the reason (a wrong
// key or a damaged file fails to open as an archive).
void UnpackRestoreArchive(const QString &zipPath, const QString &packetPath, qint64 limit,
                          const std::function<void(qint64 done, qint64 total)> &progress = {});

// aImport. The administrator alone. Failures raise; the main window logs them under its handler.
void ImportExecute(const TCarnetServices &services);
// How the archive restore asks the program to end; the application's quit by default.
extern std::function<void()> ImportTerminate;

// The import chain of aRollback: one at a time, advanced only by its worker's replies.
class TRollbackChain : public QObject
{
public:
    explicit TRollbackChain(const TCarnetServices &services, QObject *parent = nullptr);
    ~TRollbackChain() override;

    // aRollback: checks, deciphers and unpacks the chosen file, prepares the working copy and
    // starts the first worker through a queued step. The administrator alone.
    void RollbackExecute();
    // A reply of the worker (lParam 2: a step, wParam -1 finished or the row to go on from;
    // lParam 1: the worker failed).
    void GetMessageRollback(qint32 wParam, qint32 lParam);
    bool IsRunning() const { return running_; }

    // The unpacked packet the worker reads, in the chain's private folder.
    QString DataFilePath;
    // How often a worker may be started again from the same row before the chain gives up.
    int MaxRestartsFromRow = 3;

private:
    void startWorker(qint32 row);
    void endChain();
    void fail(const QString &text);
    // An exception anywhere in the chain: logged, the lists reopened, the chain's files removed.
    void failedWith(const std::exception &e);

    TCarnetServices services_;
    // The private folder (mode 0700) the chosen file is deciphered and unpacked into.
    std::unique_ptr<QTemporaryDir> workFolder_;
    // From the file's unpacking to the chain's end the program's long work is this chain's.
    std::unique_ptr<platform::BackgroundWork::Hold> hold_;
    bool running_ = false;
    qint32 lastRow_ = -1;
    int restarts_ = 0;
};

// Registers aImport and aRollback with the window.
void RegisterImportOperations(TfMain &main, const TCarnetServices &services);
