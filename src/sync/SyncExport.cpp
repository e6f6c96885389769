#include "sync/SyncExport.h"

#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "globals/UploadPacket.h"
#include "globals/bqDCPcrypt.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"
#include "platform/ZipMember.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSaveFile>

namespace {

const QString kExportPlace = QStringLiteral("FormSync.TfSync.aCarnetsToFileExecute()");
const QString kPacketPlace = QStringLiteral("FormSync.TfSync.GetXMLData()");
constexpr char kProgramVersion[] = "1.3.3.5";
constexpr int kPaintEveryMs = 50;

// Refuses a second export started from the event handling inside the first.
bool running = false;

} // namespace

TSyncExport::TSyncExport(TDM &dm, std::function<void(const QString &)> log) : dm_(dm), log_(std::move(log)) {}

QString TSyncExport::ProposedFileName(const QDate &today)
{
    return ArchiveFolderName(today) + QStringLiteral("_x.zip.cod");
}

QString TSyncExport::FileFilter()
{
    return QStringLiteral("default backup (ATA_*_*_x.zip.cod);;custom backup (*.cod);;all (*)");
}

QByteArray TSyncExport::GetXMLData(const QDate &today)
{
    try {
        const TArmInfo arm = CurrentArmInfo(dm_.ReadOption(QStringLiteral("COMMON_USER"), QStringLiteral("lastChange")));
        QElapsedTimer sincePaint;
        sincePaint.start();
        auto beforeRow = [this, &sincePaint](int done, int total) {
            if (done != 0 && sincePaint.elapsed() < kPaintEveryMs)
                return;
            sincePaint.restart();
            if (onProgress)
                onProgress(done, total);
            // Painting only: a click now would start a second run inside this one.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        };
        return BuildExportPacket(dm_.ASQLite3DBd, QString::fromLatin1(kProgramVersion), xoqn, qint32(NumLocale), arm,
                                 beforeRow, today);
    } catch (const std::exception &e) {
        const QString message = platform::errorMessage(e);
        log_(QStringLiteral("произошла ошибка формирования: \r\n") + message);
        WriteErrorEvent(kPacketPlace, message);
        return QByteArray();
    }
}

bool TSyncExport::write(const QByteArray &packet, const QDate &today)
{
    // The archive never touches the disk unenciphered: it is built and enciphered in memory.
    QByteArray archive = platform::zipMemberBytes(QStringLiteral("sync.xml"), packet, QByteArray(), false);
    log_(QStringLiteral("Шифруем ..."));
    const QByteArray key = dm_.GetKey();
    if (key.isEmpty())
        throw platform::Exception(QStringLiteral("Нет ключа палаты"));
    EncryptCodStream(archive, key);

    const QString send = platform::programFolder() + QStringLiteral("/send");
    QDir().mkpath(send);
    const QString path = platform::dialogs().saveFile(QString(), send + QLatin1Char('/') + ProposedFileName(today),
                                                      FileFilter());
    if (path.isEmpty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(archive) != archive.size() || !file.commit())
        throw platform::Exception(QStringLiteral("Не удалось записать файл \"%1\": %2")
                                      .arg(QDir::toNativeSeparators(path), file.errorString()));
    return true;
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
        const QByteArray packet = GetXMLData(today);
        if (packet.isEmpty()) {
            log_(QStringLiteral("Нет данных"));
        } else {
            written = write(packet, today);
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
