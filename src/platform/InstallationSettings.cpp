/*
 * Reads an installation's own values from the settings file in the data folder.
 * installationSetting does the reading, and the two number functions build on it, so a missing or
 * malformed value ends in the same kind of ESettingError.
 */
#include "platform/InstallationSettings.h"

#include "platform/ProgramFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace platform {

namespace {

ESettingError settingError(const QString &key, const QString &problem)
{
    return ESettingError(QStringLiteral("Настройка установки %1 %2 (файл \"%3\")")
                             .arg(key, problem, QDir::toNativeSeparators(installationSettingsPath())));
}

} // namespace

QString installationSettingsPath()
{
    return dataFolder() + QStringLiteral("/settings.ini");
}

QString installationSetting(const QString &key)
{
    const QString path = installationSettingsPath();
    // QSettings treats a missing file as an empty one, so without this check the error would say
    // only that the key is not set.
    if (!QFileInfo(path).isFile())
        throw settingError(key, QStringLiteral("не найдена: нет файла настроек"));
    const QSettings settings(path, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError)
        throw settingError(key, QStringLiteral("не прочитана: файл настроек повреждён"));
    const QString value = settings.value(key).toString();
    if (value.isEmpty())
        throw settingError(key, QStringLiteral("не задана"));
    return value;
}

quint32 installationNumber(const QString &key)
{
    bool ok = false;
    // Spaces around the number are allowed, but the base is fixed at 10, so "0x10" is refused.
    const quint32 number = installationSetting(key).trimmed().toUInt(&ok, 10);
    if (!ok)
        throw settingError(key, QStringLiteral("должна быть целым числом от 0 до 4294967295"));
    return number;
}

QByteArray installationHexNumber(const QString &key)
{
    return QByteArray::number(installationNumber(key), 16).toUpper().rightJustified(2, '0');
}

} // namespace platform
