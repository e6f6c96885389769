#include "sync/SyncExport.h"

#include "carnet/CommonCarnet.h"
#include "carnet/CarnetOptions.h"
#include "carnet/Workstation.h"
#include "platform/SqlConnection.h"
#include "globals/CodedFile.h"
#include "platform/Dialogs.h"
#include "platform/BackgroundWork.h"
#include "platform/Exception.h"
#include "platform/PrivateTemp.h"
#include "platform/ProgramFolder.h"
#include "platform/SqlConnection.h"
#include "platform/ZipStreamWriter.h"
#include "store/CarnetQueries.h"
#include "store/OptionNames.h"
#include "store/PacketSource.h"
#include "store/UploadPacket.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSqlError>
#include <QSqlQuery>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kExportPlace = QStringLiteral("FormSync.TfSync.aCarnetsToFileExecute()");
const QString kPacketPlace = QStringLiteral("FormSync.TfSync.GetXMLData()");
constexpr char kProgramVersion[] = "1.3.3.5";
// Carnets written by the packet builder at a time: few enough to keep the memory flat.
// The packet goes on to the deflater in pieces of about this size.
constexpr qsizetype kPacketPiece = 16 * 1024;
constexpr qint64 kCopyPiece = 1 << 20;

// Refuses a second export started from the event handling inside the first.
bool running = false;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void failWrite(const QString &path, const QString &why)
{
    throw platform::Exception(
        QStringLiteral("Не удалось записать файл \"%1\": %2").arg(QDir::toNativeSeparators(path), why));
}

// Passes what the packet writer writes on to the sink in pieces. A failure of the sink is kept
// and raised again by the caller: it must not unwind through the device's own code.
class SinkDevice : public QIODevice
{
public:
    explicit SinkDevice(const std::function<void(const QByteArray &)> &sink) : sink_(sink)
    {
        open(QIODevice::WriteOnly);
    }
    void flushPending()
    {
        if (pending_.isEmpty() || failure_)
            return;
        try {
            sink_(pending_);
        } catch (...) {
            failure_ = std::current_exception();
        }
        pending_.clear();
    }
    void raiseFailure() const
    {
        if (failure_)
            std::rethrow_exception(failure_);
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (failure_)
            return -1;
        pending_.append(data, qsizetype(size));
        if (pending_.size() >= kPacketPiece)
            flushPending();
        return failure_ ? -1 : size;
    }

private:
    const std::function<void(const QByteArray &)> &sink_;
    QByteArray pending_;
    std::exception_ptr failure_;
};

// The export file while it is written: readable by its owner only (it holds the carnets), made
// anew (never through a link left in its place), and removed on every way out but the rename
// that makes it the chosen file.
class TemporaryExportFile
{
public:
    explicit TemporaryExportFile(QString path) : path_(std::move(path))
    {
        QFile::remove(path_); // left by an export that was cut off
        const int fd = ::open(QFile::encodeName(path_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0600);
        if (fd < 0)
            failWrite(path_, systemError(errno));
        if (!file_.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
            ::close(fd);
            QFile::remove(path_);
            failWrite(path_, file_.errorString());
        }
    }

    ~TemporaryExportFile()
    {
        file_.close();
        if (!renamed_)
            QFile::remove(path_);
    }

    void write(const QByteArray &bytes)
    {
        if (file_.write(bytes) != bytes.size())
            failWrite(path_, file_.errorString());
    }

    // Makes the file the target, replacing what is there. A target on another file system gets a
    // copy through a temporary file of its own folder.
    void moveTo(const QString &target)
    {
        if (!file_.flush() || ::fsync(file_.handle()) != 0)
            failWrite(path_, file_.errorString());
        file_.close();
        if (::rename(QFile::encodeName(path_).constData(), QFile::encodeName(target).constData()) == 0) {
            renamed_ = true;
            return;
        }
        const int error = errno;
        if (error != EXDEV)
            failWrite(target, systemError(error));
        copyTo(target);
    }

private:
    void copyTo(const QString &target)
    {
        QFile from(path_);
        QSaveFile to(target);
        if (!from.open(QIODevice::ReadOnly))
            failWrite(target, from.errorString());
        if (!to.open(QIODevice::WriteOnly) || !to.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            failWrite(target, to.errorString());
        while (!from.atEnd()) {
            const QByteArray piece = from.read(kCopyPiece);
            if (piece.isEmpty() || to.write(piece) != piece.size())
                failWrite(target, piece.isEmpty() ? from.errorString() : to.errorString());
        }
        if (!to.commit())
            failWrite(target, to.errorString());
    }

    QString path_;
    QFile file_;
    bool renamed_ = false;
};

// Deflating and enciphering take about a third of the export's time: they run on a thread of
// their own while the packet is built, as the stages of a pipe would. Few pieces wait between
// the two, so the memory stays flat. A failure of the writer reaches the builder at its next
// piece or at the end.
class BackgroundWriter
{
public:
    explicit BackgroundWriter(std::function<void(const QByteArray &)> write)
        : write_(std::move(write)), thread_([this] { run(); })
    {
    }

    ~BackgroundWriter() { close(); }

    void push(QByteArray piece)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        roomLeft_.wait(lock, [this] { return waiting_.size() < kMaxWaiting || failure_; });
        if (failure_)
            std::rethrow_exception(failure_);
        waiting_.push_back(std::move(piece));
        piecesWaiting_.notify_one();
    }

    // Waits until every piece is written; raises the writer's failure.
    void finish()
    {
        close();
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    static constexpr size_t kMaxWaiting = 8;

    void close()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            closed_ = true;
        }
        piecesWaiting_.notify_one();
        if (thread_.joinable())
            thread_.join();
    }

    void run()
    {
        for (;;) {
            QByteArray piece;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                piecesWaiting_.wait(lock, [this] { return !waiting_.empty() || closed_; });
                if (waiting_.empty())
                    return;
                piece = std::move(waiting_.front());
                waiting_.pop_front();
            }
            roomLeft_.notify_one();
            try {
                write_(piece);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                failure_ = std::current_exception();
                waiting_.clear();
                roomLeft_.notify_all();
                return;
            }
        }
    }

    std::function<void(const QByteArray &)> write_;
    std::mutex mutex_;
    std::condition_variable piecesWaiting_;
    std::condition_variable roomLeft_;
    std::deque<QByteArray> waiting_;
    bool closed_ = false;
    std::exception_ptr failure_;
    std::thread thread_; // last: starts once the rest is in place
};

} // namespace

int WriteExportPacket(const platform::SqlConnection &connection, const QString &programVersion, const QString &xoqn,
                      qint32 numLocale, const TArmInfo &arm, const std::function<void(const QByteArray &)> &sink,
                      const std::function<void(int, int)> &beforeRow, const QDate &today)
{
    SinkDevice out(sink);
    TUploadPacket packet(UploadPacketHead(programVersion, xoqn, numLocale, today, arm, QStringLiteral("Version")), out,
                         true);
    packet.setNoteGoodsText(true);
    out.raiseFailure();

    int total = 0;
    if (beforeRow)
        total = store::CountCarnetsNotProjects(connection);
    TPacketSource carnets(connection, ExportPacketSql());
    int done = 0;
    while (carnets.next()) {
        if (beforeRow)
            beforeRow(done, total);
        try {
            packet.addCarnet(carnets);
        } catch (...) {
            out.raiseFailure(); // the sink's own failure first: it is why the writing failed
            throw;
        }
        ++done;
    }
    packet.finish();
    out.flushPending();
    out.raiseFailure();
    return done;
}

TSyncExport::TSyncExport(const TCarnetServices &services, std::function<void(const QString &)> log)
    : services_(services), log_(std::move(log))
{
}

QString TSyncExport::ProposedFileName(const QDate &today)
{
    return ArchiveFolderName(Workstation().xoqn, Workstation().NumLocale, today) + QStringLiteral("_x.zip.cod");
}

QString TSyncExport::FileFilter()
{
    return QStringLiteral("default backup (ATA_*_*_x.zip.cod);;custom backup (*.cod);;all (*)");
}

QString TSyncExport::TemporaryFileName()
{
    return QStringLiteral("sync.zip");
}

int TSyncExport::writePacket(const std::function<void(const QByteArray &)> &sink, const QDate &today)
{
    // A failure of the sink (the disk) is the export's, not the building's.
    bool sinkFailed = false;
    QString buildFailure;
    int rows = 0;
    // Read before the work starts: the data module's connection belongs to the window's thread.
    TArmInfo arm;
    try {
        arm = CurrentArmInfo(services_.options.ReadOption(store::kCommonUser, store::kOptionLastChange));
    } catch (const std::exception &e) {
        buildFailure = platform::errorMessage(e);
    }
    const QString xoqn = Workstation().xoqn;
    const qint32 numLocale = qint32(Workstation().NumLocale);
    const QString database = services_.database.databaseFile();
    auto guardedSink = [&sink, &sinkFailed](const QByteArray &piece) {
        try {
            sink(piece);
        } catch (...) {
            sinkFailed = true;
            throw;
        }
    };
    if (buildFailure.isNull()) {
        auto build = [&](platform::BackgroundProgress &progress) {
            try {
                const auto connection = platform::BackgroundWork::openConnection(database);
                rows = WriteExportPacket(*connection, QString::fromLatin1(kProgramVersion), xoqn, numLocale, arm,
                                         guardedSink, [&progress](int done, int total) { progress.report(done, total); },
                                         today);
            } catch (const std::exception &e) {
                if (sinkFailed)
                    throw;
                buildFailure = platform::errorMessage(e);
            }
        };
        platform::BackgroundWork::run(build, [this](qint64 done, qint64 total) {
            if (onProgress)
                onProgress(int(done), int(total));
        });
    }
    if (!buildFailure.isNull()) {
        log_(QStringLiteral("произошла ошибка формирования: \r\n") + buildFailure);
        WriteErrorEvent(kPacketPlace, buildFailure);
        return 0;
    }
    return rows;
}

QByteArray TSyncExport::GetXMLData(const QDate &today)
{
    QByteArray packet;
    const int rows = writePacket([&packet](const QByteArray &piece) { packet += piece; }, today);
    return rows > 0 ? packet : QByteArray();
}

bool TSyncExport::aSaveToFileExecute(const QDate &today)
{
    if (running)
        return false;
    running = true;
    bool written = false;
    log_(QStringLiteral("Ждите..."));
    log_(QStringLiteral("Процедура может занять несколько минут"));
    log_(QStringLiteral("Формирование ..."));
    try {
        const QByteArray key = services_.workstation.GetKey();
        if (key.isEmpty())
            throw platform::Exception(QStringLiteral("Нет ключа палаты"));
        const QString send = platform::programFolder() + QStringLiteral("/send");
        QDir().mkpath(send);
        // The archive never touches the disk unenciphered: it goes through the cipher as it is made.
        // Made in the private folder, which the next start of any of the programs removes when
        // this one is killed; earlier versions made it in send/.
        platform::removeOldTemporaryFiles(send, TemporaryFileName());
        TemporaryExportFile file(platform::PrivateTempDir() + QLatin1Char('/') + TemporaryFileName());
        TCodEncryptor cipher(key);
        platform::ZipStreamWriter zip(QStringLiteral("sync.xml"),
                                      [&file, &cipher](const QByteArray &piece) { file.write(cipher.update(piece)); });
        BackgroundWriter writer([&zip](const QByteArray &piece) { zip.write(piece); });
        const int rows = writePacket([&writer](const QByteArray &piece) { writer.push(piece); }, today);
        writer.finish();
        if (rows == 0) {
            log_(QStringLiteral("Нет данных"));
        } else {
            log_(QStringLiteral("Шифруем ..."));
            zip.finish();
            const QString path = platform::dialogs().saveFile(
                QString(), send + QLatin1Char('/') + ProposedFileName(today), FileFilter());
            if (!path.isEmpty()) {
                file.moveTo(path);
                written = true;
            }
        }
        log_(QStringLiteral("Работа завершена."));
    } catch (const std::exception &e) {
        log_(QStringLiteral("Работа завершена."));
        WriteErrorEvent(kExportPlace, platform::errorMessage(e));
        log_(QStringLiteral("Произошла ошибка. Смотри Event Log Windows."));
    }
    running = false;
    return written;
}
