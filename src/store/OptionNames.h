#pragma once
// The names the Options2 table is keyed by: the user names its options are kept under and the
// option names. The main program, its synchronisation and the worker read and write the same
// rows, so each name is spelled here once.
#include <QString>

namespace store {

// The user name of the workstation's own options, shared by every user of the program.
inline const QString kCommonUser = QStringLiteral("COMMON_USER");

// ---- options under kCommonUser
// The highest change of the central server applied to this database.
inline const QString kOptionLastChange = QStringLiteral("lastChange");
// Digest of the chamber key the database was opened with.
inline const QString kOptionArmKey = QStringLiteral("ArmKey");
// Version of the database schema.
inline const QString kOptionDatabaseVersion = QStringLiteral("DataBase_Version");
// Day number of the last synchronisation.
inline const QString kOptionLastSync = QStringLiteral("LastSync");
// Installed versions of the two update archives.
inline const QString kOptionRestoratorZip = QStringLiteral("restorator.zip");
inline const QString kOptionSupportZip = QStringLiteral("support.zip");

// ---- options under the logged-in user's name
// The user's login on the project system and the password, stored protected.
inline const QString kOptionAccountOskam = QStringLiteral("AccountOskam");
inline const QString kOptionPasswordOskam = QStringLiteral("PasswordOskam");

} // namespace store
