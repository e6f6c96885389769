// Login against the workstation's user list, and the archive copies of the database and the
// user-maintained files.
#include "carnet/CommonCarnet.h"

#include "carnet/CarnetServices.h"
#include "carnet/Workstation.h"
#include "platform/SqlConnection.h"
#include "store/CarnetList.h"
#include "carnet/GuardedHandler.h"
#include "carnet/HelpLine.h"
#include "globals/EventIds.h"
#include "globals/EventWriter.h"
#include "globals/FileHelpers.h"
#include "platform/BackgroundWork.h"
#include "platform/Cp1251.h"
#include "platform/DialogLibrary.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/ProgramFolder.h"
#include "store/CarnetSchema.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <optional>

#include <openssl/crypto.h>

namespace {

// Runs body; an exception is written under place and makes the result false.
template <typename Body>
bool guarded(const QString &place, Body body)
{
    bool result = false;
    Guarded(place, [&] { result = body(); });
    return result;
}

// The result is 32 upper-case hex digits. SameDigest compares case-sensitively, so a stored
// password digest has to be in this same form.
QString digestOfBytes(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper());
}

platform::ClientDataSet &users(TWorkstation &workstation)
{
    // Raised inside a guarded body, this becomes a written event and the result false.
    if (!workstation.cdsUsers)
        throw platform::Exception(QStringLiteral("нет списка пользователей"));
    return *workstation.cdsUsers;
}

} // namespace

// The digest is taken over the cp1251 bytes, where a Cyrillic letter is one byte; UTF-8 bytes of
// the same password would give another digest. TestUserLogon takes bytes that are already encoded,
// so its callers must convert the same way.
QString PasswordDigest(const QString &password)
{
    return digestOfBytes(platform::toCp1251(password));
}

// Equal texts, compared without an early exit so the time does not tell how much matched.
bool SameDigest(const QString &a, const QString &b)
{
    const QByteArray x = a.toUtf8();
    const QByteArray y = b.toUtf8();
    // The sizes are compared first because CRYPTO_memcmp reads x.size() bytes from both arrays.
    return x.size() == y.size() && CRYPTO_memcmp(x.constData(), y.constData(), size_t(x.size())) == 0;
}

bool TestUserLogon(TWorkstation &workstation, const QString &name, const QByteArray &password)
{
    return guarded(QStringLiteral("CommonCarnet.TestUserLogon"), [&] {
        platform::ClientDataSet &list = users(workstation);
        // The name must match exactly, and the first record that bears it decides: a second one of
        // the same name is not tried. Returning from inside the loop leaves the list on that
        // record, which CarnetLogOn relies on for the id.
        for (list.first(); !list.eof(); list.next()) {
            if (list.field(QStringLiteral("UserName")).asString() == name)
                return SameDigest(digestOfBytes(password), list.field(QStringLiteral("Password")).asString());
        }
        return false;
    });
}

bool CarnetLogOn(TWorkstation &workstation)
{
    // The dialogs are part of this program: there is no library to load or to miss.
    return guarded(QStringLiteral("CommonCarnet.CarnetLogOn"), [&workstation] {
        platform::ClientDataSet &list = users(workstation);
        QStringList names;
        for (list.first(); !list.eof(); list.next())
            names.append(list.field(QStringLiteral("UserName")).asString());
        // The first user of the list is offered; an empty list falls back on the current user's
        // name.
        QString name = names.isEmpty() ? CurrentUser().name : names.first();
        QString password;
        const int result = platform::ShowDlgLogin(
            nullptr, names, name, password, platform::productTitle() + QStringLiteral(":Logon"),
            QStringLiteral("Для входа в систему укажите своё имя и пароль!"), QStringLiteral("Имя"),
            QStringLiteral("Пароль"), QStringLiteral("Ok"), QStringLiteral("Отмена"), QStringLiteral("*"));
        // Any result but 1 counts as giving up: the program is told to end, and no login event is
        // written.
        if (result != 1) {
            Session().NeedTerminate = true;
            return false;
        }
        if (TestUserLogon(workstation, name, platform::toCp1251(password))) {
            // Written before the current user is replaced, so the event holds both the former name
            // and the one logged in.
            WriteEvent(EVENTLOG_AUDIT_SUCCESS, EventCategory::UserAction, EventId::LoginSucceeded,
                       {CurrentUser().name, name});
            // TestUserLogon left the list on the user's record.
            CurrentUser().name = name;
            CurrentUser().id = list.field(QStringLiteral("id")).asInteger();
            return true;
        }
        WriteEvent(EVENTLOG_AUDIT_FAILURE, EventCategory::UserAction, EventId::LoginFailed,
                   {CurrentUser().name, name});
        // There is one attempt only: a wrong password or an unknown name ends the program.
        platform::showMessage(platform::MsgKind::Error, QStringLiteral("Пароль не угадали. Программа будет закрыта"));
        Session().NeedTerminate = true;
        return false;
    });
}

QString ArchiveFolderName(const QString &xoqn, quint32 numLocale, const QDate &day)
{
    // The number always takes two characters: 7 gives "07", and of 123 the last two digits stay,
    // "23". With 7 on 10 May 2024 the folder name ends in "_07_2024.05.10".
    const QString number = QStringLiteral("%1").arg(numLocale, 2, 10, QLatin1Char('0')).right(2);
    return QStringLiteral("ATA_") + xoqn + QLatin1Char('_') + number + QLatin1Char('_')
           + day.toString(QStringLiteral("yyyy.MM.dd"));
}

namespace {

const QString kArchivePlace = QStringLiteral("CommonCarnet.SaveBaseToArj");

// The copies of one step, each logged; the failed ones named with the system's reason.
QStringList copyFiles(const QString &from, const QStringList &names, const QString &to,
                      platform::BackgroundProgress *progress)
{
    // The sizes are read before the first copy, so the total stays fixed while progress is
    // reported over all files together. With files of 100 and 300 bytes, 50 bytes into the second
    // is reported as 150 of 400.
    QList<qint64> sizes;
    qint64 total = 0;
    for (const QString &name : names)
        total += sizes.emplace_back(QFileInfo(from + QLatin1Char('/') + name).size());
    qint64 before = 0;
    QStringList failed;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString &name = names[i];
        const quint32 code = CopyFileLogged(from, name, to, QStringLiteral("*"), [&](qint64 done, qint64) {
            if (progress)
                progress->report(before + done, total);
        });
        // A failed file is only noted and the next one is still copied.
        if (code != 0)
            failed.append(name + QStringLiteral(": ") + SystemErrorText(code));
        // The full size is added even after a failure, so the following files still count from
        // their proper offset.
        before += sizes[i];
    }
    return failed;
}

} // namespace

// Saves the services, then copies the database while it is closed, then the coded files. Both run
// modes take the same steps; Background moves the copying into hold->run and reports the outcome
// in the status text and help line, while the other mode leaves it to the written events.
void SaveBaseToArj(const TCarnetServices &services, const QString &folder, const QDate &day, ArchiveCopyRun run)
{
    const bool background = run == ArchiveCopyRun::Background;
    QStringList failed;
    QString error;
    // True means both copy steps ran to their end without an exception; files that could not be
    // copied are in failed, so success needs both checks.
    bool copied = false;
    Guarded(kArchivePlace, [&] {
        if (folder.isEmpty()) {
            platform::showMessage(platform::MsgKind::Warning,
                                  QStringLiteral("В настройках программы не задано место хранения архива."));
            return;
        }
        try {
            // Saving comes first so that the copies hold the current data.
            SaveServices(services);
            const QString target = JoinPathW(folder, ArchiveFolderName(Workstation().xoqn, Workstation().NumLocale, day));
            // A second run on the same day finds the folder there and copies into it again.
            if (!DirectoryExistsW(target))
                CreateDirW(target); // a failure shows in the copies' own events
            const QString data = platform::dataFolder();

            // Off the window's thread the steps are one piece of work for the other actions.
            std::optional<platform::BackgroundWork::Hold> hold;
            // The hold lives to the end of the try block, so it covers the closing and reopening
            // of the database and the copies on either side, not just one step.
            if (background)
                hold.emplace();
            const auto copy = [&](const QStringList &names) {
                if (!background) {
                    failed += copyFiles(data, names, target, nullptr);
                    return;
                }
                hold->run([&](platform::BackgroundProgress &progress) { failed += copyFiles(data, names, target, &progress); },
                          SetWaitProgress);
            };
            if (background)
                SetStatusText(QStringLiteral("Ожидайте..."));

            {
                // SQLite may hold pages of the file in memory: the copy is taken with the file
                // closed, and the list is read again on its first carnet whatever the copy did.
                services.list.close();
                services.database.close();
                // The destructor reopens on every way out of this block, also when the copy
                // throws. The database opens before the list that reads through it, the reverse of
                // the closing. Guarded keeps a failed reopening inside the destructor, since an
                // exception leaving it would end the process.
                const struct Reopened
                {
                    const TCarnetServices &services;
                    ~Reopened()
                    {
                        Guarded(kArchivePlace, [this] {
                            services.database.open();
                            services.list.open();
                        });
                    }
                } reopened{services};
                copy({store::kDatabaseFileName});
            }
            // Copied once the database is open again, so the register is closed only while its own
            // file is copied.
            copy({QStringLiteral("Use.cod"), QStringLiteral("k.cod"), QStringLiteral("C.cod")});
            copied = true;
        } catch (const std::exception &e) {
            // The text is kept for the help line, and the rethrow lets Guarded write the event.
            error = platform::errorMessage(e);
            throw;
        }
    });
    if (!background)
        return;
    // With no archive folder set, copied stays false and the status text is cleared.
    SetStatusText(copied && failed.isEmpty() ? QStringLiteral("Конец операции") : QString());
    // An exception is shown in preference to the list of failed files.
    if (!error.isEmpty())
        SetHelpLine(QStringLiteral("произошла ошибка: ") + error);
    else if (!failed.isEmpty())
        SetHelpLine(QStringLiteral("произошла ошибка: не скопировано ") + failed.join(QStringLiteral("; ")));
}
