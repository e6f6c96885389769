#pragma once
// Installation settings: values that belong to an installation rather than to the code (the data
// files' keys, initialisation vector and archive password numbers), kept in data/settings.ini
// (INI format). Files written under one set of values can only be read back with the same values.
#include "platform/Exception.h"

#include <QByteArray>
#include <QString>

namespace platform {

// A setting that is missing, empty or malformed.
PELMARO_EXCEPTION(ESettingError, Exception);

// dataFolder() + "/settings.ini"
QString installationSettingsPath();

// The text of a setting ("Group/Name"); raises ESettingError naming the setting and the file when
// it is missing or empty. Values are never part of a message.
QString installationSetting(const QString &key);

// A setting holding a whole number from 0 to 4294967295; raises ESettingError otherwise.
quint32 installationNumber(const QString &key);

// installationNumber(key) in upper-case hexadecimal with at least two digits ("0A", "1F3C").
QByteArray installationHexNumber(const QString &key);

} // namespace platform
