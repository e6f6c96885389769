/*
 * Sends events to the platform's log and finds texts for error numbers and message ids.
 * WriteEventLog builds a logger for a single event. LogEvent then clamps the string count, masks
 * each string and passes the filled event to platform::writeEvent. The text lookups stand apart
 * from this path and share only the table of error texts. The noexcept functions swallow every
 * exception, so their callers see a lost event or an empty text instead of an error.
 */
#include "globals/EventWriter.h"

#include "globals/SecretMasking.h"
#include "globals/StringTools.h"
#include "platform/EventLog.h"
#include "platform/MessageCatalogue.h"
#include "platform/NamedMutex.h"

#include <QHash>

#include <climits>
#include <cstring>

TzrEventLoggerW::TzrEventLoggerW(const QString &sourceName) : sourceName_(sourceName) {}

TzrEventLoggerW::~TzrEventLoggerW() = default;

void TzrEventLoggerW::LogEvent(const QStringList &strings, quint16 eventType, quint16 category,
                               quint32 eventId, int count) noexcept
{
    // The try covers filling the event as well as writing it. The function is noexcept, so an
    // exception leaving it, even one from a failed allocation, would end the process through
    // std::terminate.
    try {
        platform::Event event;
        event.source = sourceName_;
        event.type = eventType;
        event.category = category;
        event.id = eventId;
        // The count is 16-bit in the log's format; never read past the list.
        const qsizetype n = qBound(qsizetype(0), qsizetype(count), qMin(strings.size(), qsizetype(65535)));
        // No key or password reaches the log, whatever text a server or an error put around it.
        event.strings.reserve(n);
        // n is already clamped here: a count of -1 gives 0, a count of 5 with three strings gives
        // 3, and 70000 with 80000 strings gives 65535. The index therefore stays inside the list
        // without a further check.
        for (qsizetype i = 0; i < n; ++i)
            event.strings << MaskSecrets(strings[i]);
        // Despite the function's name this is a login name in text form, not a binary security
        // identifier.
        event.user = CurrentUserSid();
        platform::writeEvent(event);
    } catch (...) {
        // An event that cannot be written is lost without a word.
    }
}

void WriteEventLog(const QString &source, quint16 eventType, quint16 category, quint32 eventId,
                   const QStringList &strings) noexcept
{
    try {
        TzrEventLoggerW logger(source);
        // The size is capped before the cast to int. Otherwise a huge list could turn into a
        // negative count, which LogEvent would clamp to 0, dropping all the strings.
        logger.LogEvent(strings, eventType, category, eventId, int(qMin<qsizetype>(strings.size(), INT_MAX)));
    } catch (...) {
    }
}

QString CurrentUserSid()
{
    return platform::currentLoginName();
}

namespace {

// Texts of the Windows error numbers our layers report, as the system words them.
const QHash<quint32, QString> &errorTexts()
{
    // Built on the first call and kept for the life of the process, so the iterators
    // SystemErrorText takes from it stay valid. Initialisation of a local static is thread-safe,
    // and the table is not changed afterwards.
    static const QHash<quint32, QString> texts = {
        {0, QStringLiteral("Операция успешно завершена.")},
        {2, QStringLiteral("Не удается найти указанный файл.")},
        {3, QStringLiteral("Системе не удается найти указанный путь.")},
        {4, QStringLiteral("Системе не удается открыть файл.")},
        {5, QStringLiteral("Отказано в доступе.")},
        {6, QStringLiteral("Неверный дескриптор.")},
        {8, QStringLiteral("Недостаточно памяти для обработки команды.")},
        {32, QStringLiteral("Процесс не может получить доступ к файлу, так как этот файл занят другим процессом.")},
        {87, QStringLiteral("Параметр задан неверно.")},
        {109, QStringLiteral("Канал был закрыт.")},
        {112, QStringLiteral("Недостаточно места на диске.")},
        {123, QStringLiteral("Синтаксическая ошибка в имени файла, имени папки или метке тома.")},
        {183, QStringLiteral("Невозможно создать файл, так как он уже существует.")},
        {206, QStringLiteral("Имя файла или его расширение имеют слишком большую длину.")},
        {223, QStringLiteral("Размер файла превышает допустимый предел, и его невозможно сохранить.")},
        {234, QStringLiteral("Имеются дополнительные данные.")},
        {1008, QStringLiteral("Попытка ссылки на несуществующий токен.")},
        {1009, QStringLiteral("База данных реестра конфигурации повреждена.")},
        {1013, QStringLiteral("Невозможно записать раздел реестра конфигурации.")},
        {1117, QStringLiteral("Запрос не был выполнен из-за ошибки ввода/вывода на устройстве.")},
        {12002, QStringLiteral("Время ожидания операции истекло.")},
        {12005, QStringLiteral("Неправильный или непонятный URL-адрес.")},
        {12006, QStringLiteral("Протокол URL-адреса не распознан.")},
        {12007, QStringLiteral("Не удается разрешить имя или адрес сервера.")},
        {12017, QStringLiteral("Операция отменена.")},
        {12019, QStringLiteral("Дескриптор находится в неверном состоянии для запрошенной операции.")},
        {12029, QStringLiteral("Не удалось установить соединение с сервером.")},
        {12030, QStringLiteral("Соединение с сервером было разорвано.")},
        {12031, QStringLiteral("Соединение с сервером было сброшено.")},
        {12037, QStringLiteral("Срок действия сертификата безопасности истек или еще не наступил.")},
        {12038, QStringLiteral("Имя в сертификате безопасности не совпадает с именем сервера.")},
        {12042, QStringLiteral("Перенаправление с защищенного соединения на незащищенное запрещено.")},
        {12044, QStringLiteral("Серверу требуется сертификат для проверки подлинности клиента.")},
        {12045, QStringLiteral("Сертификат сервера выдан центром сертификации, которому нет доверия.")},
        {12057, QStringLiteral("Не удалось проверить, не отозван ли сертификат.")},
        {12152, QStringLiteral("Ответ сервера не может быть распознан.")},
        {12156, QStringLiteral("Слишком много перенаправлений.")},
        {12157, QStringLiteral("Ошибка защищенного канала.")},
        {12169, QStringLiteral("Недопустимый сертификат безопасности.")},
        {12170, QStringLiteral("Сертификат безопасности отозван.")},
        {12175, QStringLiteral("Не удалось декодировать содержимое ответа сервера.")},
        {0x80092004u, QStringLiteral("Объект или свойство не найдены.")},
    };
    return texts;
}

} // namespace

// Tries the table of Windows numbers first and falls back on errno texts. The order matters
// because the two number ranges overlap: 5 is answered as the Windows "access denied" although
// errno 5 is an I/O error, while 13 is not in the table and gets the errno text. The table also
// wins over the range test below, so 12007 has a text and 12001 gives an empty one.
QString SystemErrorText(quint32 code) noexcept
{
    try {
        const QString crlf = QStringLiteral("\r\n");
        const auto it = errorTexts().constFind(code);
        if (it != errorTexts().constEnd())
            return *it + crlf;
        // Network and internet numbers have their own tables; outside ours there is no text.
        if ((code >= 2100 && code <= 2999) || (code >= 12000 && code <= 12171))
            return QString();
        // Anything else is an errno our layers passed on unchanged.
        if (code > quint32(INT_MAX) || !strerrorname_np(int(code)))
            return QString();
        // This is the GNU strerror_r, which may return a pointer to a constant string and leave
        // the buffer untouched, so only the returned pointer is read. It would also produce an
        // "Unknown error" text for a number it does not know, which is why strerrorname_np has
        // filtered those out above.
        char buffer[256];
        const char *text = strerror_r(int(code), buffer, sizeof buffer);
        if (!text || !*text)
            return QString();
        return QString::fromLocal8Bit(text) + crlf;
    } catch (...) {
        return QString();
    }
}

// A failure and a missing message both come back as an empty text, so the caller cannot tell them
// apart.
QString MessageFromModule(const QString &modulePath, quint32 id) noexcept
{
    try {
        return platform::lookupMessage(ExpandEnvW(modulePath), id);
    } catch (...) {
        return QString();
    }
}

// Every program that takes or waits for this mutex has to use the identical text. With a changed
// name, two builds would no longer notice each other.
QString SingleInstanceMutexName()
{
    return QStringLiteral("Global\\{6F1D2A84-93C7-4E5B-B0A2-7C4E81D5F3A9}");
}

// The platform's number passes through unchanged and only an exception is turned into 1. A caller
// should therefore treat 0 alone as success.
quint32 CreateGlobalMutex(const QString &name)
{
    try {
        return platform::createNamedMutex(name);
    } catch (...) {
        return 1;
    }
}
