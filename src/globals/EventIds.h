#pragma once
// The event types, categories and ids that the main program, the worker and the updater write to
// the event log. The texts of the ids live in the message catalogue (data/XoqRussiaMessages.xml);
// a value here never changes, or old log entries lose their text.
#include "platform/EventLog.h"

#include <QtGlobal>

// Event types, under the names the event writers' callers use.
inline constexpr quint16 EVENTLOG_SUCCESS = platform::EventSuccess;
inline constexpr quint16 EVENTLOG_ERROR_TYPE = platform::EventError;
inline constexpr quint16 EVENTLOG_WARNING_TYPE = platform::EventWarning;
inline constexpr quint16 EVENTLOG_INFORMATION_TYPE = platform::EventInformation;
inline constexpr quint16 EVENTLOG_AUDIT_SUCCESS = platform::EventAuditSuccess;
inline constexpr quint16 EVENTLOG_AUDIT_FAILURE = platform::EventAuditFailure;

namespace EventCategory {
// File copies, the updater's file replacement and every exchange with a server.
inline constexpr quint16 Transfer = 2;
// The step log of a run: the worker's steps, the certificate subject in use.
inline constexpr quint16 Trace = 4;
// Failed statements on the carnet database.
inline constexpr quint16 Database = 6;
// What a user does (login, users, carnets, printing, the number range), program start and end,
// and the errors the handlers catch.
inline constexpr quint16 UserAction = 7;
// The check of the dictionaries and the conversion of the database when it opens.
inline constexpr quint16 DataCheck = 8;
// The per-user settings store (the printer offsets).
inline constexpr quint16 Registry = 9;
} // namespace EventCategory

namespace EventId {
// "Сообщение программы": a free text (the worker's steps, a file copied, a server's refusal).
inline constexpr quint32 ProgramMessage = 0x40000101;
// "Ошибка в программе": an exception a handler caught.
inline constexpr quint32 ProgramError = 0x40000103;
inline constexpr quint32 ProgramStarted = 0x40000201;
inline constexpr quint32 ProgramEnded = 0x40000207;
// The printer offsets' key of the settings store cannot be opened.
inline constexpr quint32 RegistryKeyUnavailable = 0x40000404;
// A statement on the carnet database failed.
inline constexpr quint32 DatabaseError = 0x40000653;
inline constexpr quint32 FileCopyFailed = 0x40000812;
// A server's hello answer lacks exchangeProtocol, its version, or has another version.
inline constexpr quint32 ProtocolNodeMissing = 0x40006500;
inline constexpr quint32 ProtocolVersionMissing = 0x40006501;
inline constexpr quint32 ProtocolVersionUnsupported = 0x40006502;
// Not an event: the catalogue's text of this id is the application title.
inline constexpr quint32 ApplicationTitle = 0x40007101;
inline constexpr quint32 UserAdded = 0x40007200;
inline constexpr quint32 LoginFailed = 0x40007201;
inline constexpr quint32 UserDeleted = 0x40007202;
inline constexpr quint32 PasswordChanged = 0x40007203;
inline constexpr quint32 UserRenamed = 0x40007204;
inline constexpr quint32 LoginSucceeded = 0x40007212;
inline constexpr quint32 DictionaryUnreadable = 0x40007213;
inline constexpr quint32 ProjectDeleted = 0x40007300;
inline constexpr quint32 EditedCarnetSaved = 0x40007301;
inline constexpr quint32 NewCarnetSaved = 0x40007302;
inline constexpr quint32 CarnetStatusChanged = 0x40007303;
inline constexpr quint32 IssuedCopyPrinted = 0x40007350;
inline constexpr quint32 BlankPrinted = 0x40007351;
inline constexpr quint32 UnissuedCopyPrinted = 0x40007352;
inline constexpr quint32 NumberRangeSet = 0x40007400;
// "Обмен с сервером": a request failed, an answer was refused or unintelligible, a project came.
inline constexpr quint32 ServerExchange = 0x40007500;
} // namespace EventId
