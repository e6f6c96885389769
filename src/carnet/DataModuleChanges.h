#pragma once
// What applying a changes document needs of the services: the languages dictionary and the
// lastChange option of COMMON_USER.
#include <QString>

class TCarnetOptions;
class TDictionaries;

// The name of a language in the languages dictionary; empty when it has none.
QString LanguageNameOf(TDictionaries &dictionaries, int langId);

// The option lastChange of COMMON_USER as a number; 0 when absent or unreadable.
qint64 ReadLastChange(TCarnetOptions &options);
// Stores lastChange in the caller's transaction.
void PutLastChange(TCarnetOptions &options, qint64 id);
