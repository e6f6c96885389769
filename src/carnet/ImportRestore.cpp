#include "carnet/ImportRestore.h"

#include "carnet/CommonCarnet.h"
#include "carnet/CommonCarnetEdit.h"
#include "carnet/EditBuffer.h"
#include "carnet/Workstation.h"
#include "platform/SqlConnection.h"
#include "store/CarnetList.h"
#include "carnet/HelpLine.h"
#include "carnet/MainForm.h"
#include "carnet/WorkerProcess.h"
#include "globals/CodedFile.h"
#include "globals/EventWriter.h"
#include "platform/BackgroundWork.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/PrivateTemp.h"
#include "platform/ProgramFolder.h"
#include "platform/ZipMember.h"
#include "store/CarnetQueries.h"
#include "store/CarnetSchema.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QFile>
#include <QMetaObject>
#include <QFileInfo>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <memory>

namespace {

const QString kRollbackPlace = QStringLiteral("FormMain.TfMain.aRollbackExecute");
const QString kRollbackOwner = QStringLiteral("импорт данных ЦБД");
const QString kLoadFailed = QStringLiteral("Ошиблись с загрузкой: ");

int carnetCount(platform::SqlConnection &database)
{
    database.open();
    return store::CountCarnets(database);
}

using platform::dataPath;

// The entry of folder whose name equals name without regard to case; name itself when none does.
QString entryIgnoringCase(const QString &folder, const QString &name)
{
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString &entry : entries) {
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return entry;
    }
    return name;
}

// The deciphered data lies in this process's private folder (0700, in the user's data folder),
// never beside the user's file nor where others can read it; what a killed import leaves there goes
// at the next start of any of the programs.
std::unique_ptr<QTemporaryDir> makePrivateFolder()
{
    auto folder = std::make_unique<QTemporaryDir>(platform::PrivateTempDir() + QStringLiteral("/restore-XXXXXX"));
    if (!folder->isValid()
        || !QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        throw platform::Exception(QStringLiteral("Не удалось создать временную папку: ") + folder->errorString());
    return folder;
}

// The list in its default order on its first carnet with that carnet's goods, the insert
// statements: the state the register expects after the database was replaced.
void reopenLists(const TCarnetServices &services)
{
    services.database.open();
    store::CarnetList &list = services.list;
    list.close();
    list.setQuery(list.query().defaultOrder());
    list.open();
    ResetEditBuffer(services.editBuffer);
}

// The working copy over the database, off the window's thread when the chain holds the program.
void copyOverDatabase(const TCarnetServices &services, platform::BackgroundWork::Hold *hold)
{
    services.list.close();
    services.database.close();
    const auto copy = [](platform::BackgroundProgress *progress) {
        if (CopyFileLogged(platform::dataFolder(), store::kWorkingCopyFileName, platform::dataFolder(),
                           store::kDatabaseFileName,
                           [progress](qint64 done, qint64 total) {
                               if (progress)
                                   progress->report(done, total);
                           })
            != 0)
            throw platform::Exception(QStringLiteral("Рабочая копия базы не скопирована"));
    };
    if (hold) {
        hold->run([&copy](platform::BackgroundProgress &progress) { copy(&progress); }, SetWaitProgress);
        SetStatusText(QString());
    } else {
        copy(nullptr);
    }
}

// The refusal of a file that cannot be written, with the system's reason.
platform::Exception notWritten(const QString &path, const QFileDevice &file)
{
    return platform::Exception(QStringLiteral("Файл \"%1\" не записывается: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
}

} // namespace

void DecipherRestoreFile(const QString &path, const QByteArray &key, const QString &zipPath,
                         const std::function<void(qint64 done, qint64 total)> &progress)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        throw platform::Exception(QStringLiteral("Файл \"%1\" не открывается: %2").arg(QDir::toNativeSeparators(path), in.errorString()));
    QSaveFile out(zipPath);
    if (!out.open(QIODevice::WriteOnly))
        throw notWritten(zipPath, out);
    const qint64 total = in.size();
    DecryptCodDevice(in, out, key, [&](qint64 done) {
        if (progress)
            progress(done, total);
    });
    if (!out.commit())
        throw notWritten(zipPath, out);
}

void UnpackRestoreArchive(const QString &zipPath, const QString &packetPath, qint64 limit,
                          const std::function<void(qint64 done, qint64 total)> &progress)
{
    // A wrong key or a damaged file fails here.
    const platform::ZipReader zip(zipPath, platform::sizeLimit::kAllCarnets);
    if (zip.count() < 1)
        throw platform::Exception(QStringLiteral("Архив \"%1\" не открывается: нет данных").arg(QDir::toNativeSeparators(zipPath)));
    QSaveFile out(packetPath);
    if (!out.open(QIODevice::WriteOnly))
        throw notWritten(packetPath, out);
    qint64 total = 0, done = 0;
    // Member 0 goes to its file a piece at a time: what it declares, up to the bound, costs disk
    // space that is looked for first, never memory.
    zip.readInPieces(
        0, limit,
        [&](qint64 size) {
            total = size;
            const qint64 free = QStorageInfo(QFileInfo(packetPath).absolutePath()).bytesAvailable();
            if (free >= 0 && size > free)
                throw platform::Exception(
                    QStringLiteral("Недостаточно места на диске для распаковки данных: нужно %1 МБ, свободно %2 МБ")
                        .arg(size / platform::sizeLimit::kMiB + 1)
                        .arg(free / platform::sizeLimit::kMiB));
        },
        [&](const char *data, qint64 size) {
            if (out.write(data, size) != size)
                throw notWritten(packetPath, out);
            done += size;
            if (progress)
                progress(done, total);
        });
    if (!out.commit())
        throw notWritten(packetPath, out);
}

std::function<void()> ImportTerminate = [] {
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
};

void ImportExecute(const TCarnetServices &services)
{
    // The archive restore is the administrator's alone, whoever calls.
    if (CurrentUser().id != 1)
        return;
    if (carnetCount(services.database) > 0) {
        platform::showMessage(platform::MsgKind::Error,
                              QStringLiteral("В базе есть Карнеты. Импорт возможен только в пустую базу."));
        return;
    }
    const QString folder = platform::dialogs().selectFolder(QStringLiteral("Выберите папку с сохраненным архивом"),
                                                            QString());
    if (folder.isEmpty())
        return;
    CloseServices(services);
    // Each copy replaces its file whole and logs its own outcome; a missing one leaves the
    // old file in place.
    const QString data = platform::dataFolder();
    for (const QString &target : {QStringLiteral("C.cod"), store::kDatabaseFileName, QStringLiteral("Use.cod"),
                                  QStringLiteral("k.cod")}) {
        CopyFileLogged(folder, entryIgnoringCase(folder, target), data, target);
    }
    // Nothing held in memory may be written over the restored files.
    Session().NeedTerminate = true;
    platform::showMessage(platform::MsgKind::Error, QStringLiteral("Программу нужно перезагрузить!"));
    if (ImportTerminate)
        ImportTerminate();
}

TRollbackChain::TRollbackChain(const TCarnetServices &services, QObject *parent)
    : QObject(parent), services_(services)
{
}

TRollbackChain::~TRollbackChain() = default;

void TRollbackChain::RollbackExecute()
{
    if (CurrentUser().id != 1 || running_)
        return;
    // Other long work reads the database (an export, a search, an archive copy).
    if (platform::BackgroundWork::isRunning()) {
        SetStatusText(platform::BackgroundWork::busyText());
        return;
    }
    // One exchange at a time in the whole program.
    if (TExchange::Instance().IsBusy()) {
        SetStatusText(TExchange::Instance().BusyText());
        return;
    }
    SetHelpLine(QString());
    SetStatusText(QStringLiteral("Ожидайте..."));
    bool prepared = false;
    try {
        if (carnetCount(services_.database) > 0) {
            SetStatusText(QString());
            platform::showMessage(platform::MsgKind::Error, QStringLiteral("У вас есть накопленная информация.\n"
                                                                           " Для восстановления база должна быть пустой"));
            return;
        }
        const QString downLoad = platform::programFolder() + QStringLiteral("/DownLoad");
        QDir().mkpath(downLoad);
        const QString path = platform::dialogs().openFile(QStringLiteral("Открываем файл для восстановления данных ЛБД"),
                                                          downLoad, QStringLiteral("*.cod"));
        if (path.isEmpty()) {
            SetStatusText(QString());
            return;
        }
        const int dot = path.lastIndexOf(QStringLiteral(".cod"), -1, Qt::CaseInsensitive);
        if (dot <= 0)
            throw platform::Exception(QStringLiteral("Ожидается файл с расширением .cod"));
        // Deciphered and unpacked in a private folder, removed at every ending of the chain; the
        // user's own folder is only read.
        workFolder_ = makePrivateFolder();
        DataFilePath = workFolder_->filePath(QStringLiteral("DataFromServer"));
        prepared = true;
        // The worker splits its command line at commas: such a path cannot reach it whole.
        if (DataFilePath.contains(QLatin1Char(',')))
            throw platform::Exception(QStringLiteral("Путь к временной папке содержит запятую: ")
                                      + QDir::toNativeSeparators(DataFilePath));

        // The file work runs off the window's thread; the actions that read or write the carnets
        // wait from here to the chain's end.
        hold_ = std::make_unique<platform::BackgroundWork::Hold>();
        const QByteArray key = services_.workstation.GetKey();
        const QString zipPath = DataFilePath + QStringLiteral(".zip");
        const QString packetPath = DataFilePath;
        hold_->run(
            [&](platform::BackgroundProgress &progress) {
                const auto report = [&progress](qint64 done, qint64 total) { progress.report(done, total); };
                DecipherRestoreFile(path, key, zipPath, report);
                UnpackRestoreArchive(zipPath, packetPath, platform::sizeLimit::kAllCarnets, report);
                QFile::remove(zipPath);
            },
            SetWaitProgress);

        services_.list.close();
        services_.database.close();
        hold_->run(
            [](platform::BackgroundProgress &progress) {
                QFile::remove(dataPath(store::kWorkingCopyFileName));
                if (CopyFileLogged(platform::dataFolder(), store::kDatabaseFileName, platform::dataFolder(),
                                   store::kWorkingCopyFileName,
                                   [&progress](qint64 done, qint64 total) { progress.report(done, total); })
                    != 0)
                    throw platform::Exception(QStringLiteral("Рабочая копия базы не создана"));
            },
            SetWaitProgress);
        SetStatusText(QStringLiteral("Ожидайте..."));
        if (!TExchange::Instance().Acquire(kRollbackOwner))
            throw platform::Exception(TExchange::Instance().BusyText());
        running_ = true;
        lastRow_ = -1;
        restarts_ = 0;
        QMetaObject::invokeMethod(this, [this] { GetMessageRollback(0, 2); }, Qt::QueuedConnection);
    } catch (const std::exception &e) {
        if (!prepared)
            DataFilePath.clear();
        failedWith(e);
    }
}

void TRollbackChain::GetMessageRollback(qint32 wParam, qint32 lParam)
{
    if (!running_ || (lParam != 1 && lParam != 2))
        return;
    try {
        if (lParam == 2 && wParam == -1) {
            SetStatusText(QString());
            SetHelpLine(QStringLiteral("Загрузка завершена. Перезапустите программу!"));
            copyOverDatabase(services_, hold_.get());
            reopenLists(services_);
            endChain();
            platform::showMessage(platform::MsgKind::Information, QStringLiteral("Перезагрузите программу!"));
        } else if (lParam == 2) {
            if (wParam < 0) {
                fail(QStringLiteral("неверный ответ обмена"));
                return;
            }
            // A row that fails every time would start workers without end.
            if (wParam == lastRow_) {
                if (++restarts_ > MaxRestartsFromRow) {
                    fail(QStringLiteral("строка %1 данных не загружается").arg(wParam));
                    return;
                }
            } else {
                lastRow_ = wParam;
                restarts_ = 0;
            }
            startWorker(wParam);
        } else {
            // The worker's failure reply carries no error number.
            fail(wParam == 0 ? QStringLiteral("обмен завершился с ошибкой") : SystemErrorText(quint32(wParam)));
        }
    } catch (const std::exception &e) {
        failedWith(e);
    }
}

void TRollbackChain::failedWith(const std::exception &e)
{
    WriteErrorEvent(kRollbackPlace, platform::errorMessage(e));
    SetHelpLine(QStringLiteral("произошла ошибка"));
    SetStatusText(QString());
    try {
        reopenLists(services_);
    } catch (const std::exception &again) {
        WriteErrorEvent(kRollbackPlace, platform::errorMessage(again));
    }
    endChain();
}

void TRollbackChain::startWorker(qint32 row)
{
    const QStringList fields{QStringLiteral("1"), QStringLiteral("1"), QString::number(kRollbackMessage),
                             QString::number(row), DataFilePath};
    TExchange &exchange = TExchange::Instance();
    QPointer<TRollbackChain> self(this);
    if (exchange.Start(kRollbackOwner, fields, [self](const TWorkerReply &reply) {
            if (self)
                self->GetMessageRollback(reply.wParam, reply.lParam);
        }))
        return;
    // The database was not touched: it stays as it was.
    SetStatusText(QString());
    SetHelpLine(kLoadFailed + exchange.StartErrorText());
    reopenLists(services_);
    endChain();
}

void TRollbackChain::fail(const QString &text)
{
    SetStatusText(QString());
    SetHelpLine(kLoadFailed + text);
    // The rows imported so far stay.
    copyOverDatabase(services_, hold_.get());
    reopenLists(services_);
    endChain();
}

void TRollbackChain::endChain()
{
    if (!DataFilePath.isEmpty())
        QFile::remove(DataFilePath);
    workFolder_.reset(); // with everything in it
    QFile::remove(dataPath(store::kWorkingCopyFileName));
    running_ = false;
    TExchange::Instance().Release(kRollbackOwner);
    hold_.reset();
}

void RegisterImportOperations(TfMain &main, const TCarnetServices &services)
{
    // The one import chain of the program, living as long as the window.
    auto *chain = new TRollbackChain(services, &main);
    main.RegisterOperation(QStringLiteral("aImport"), [services] { ImportExecute(services); });
    main.RegisterOperation(QStringLiteral("aRollback"), [chain] { chain->RollbackExecute(); });
}
