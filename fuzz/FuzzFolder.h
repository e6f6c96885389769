#pragma once
// What the fuzz targets of file readers share: a program folder of their own, the input written
// to a file in it, and messages answered without being shown.
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <initializer_list>
#include <memory>

namespace fuzz {

// Every message is answered with its first button; nothing is shown.
class SilentDialogs : public platform::DialogProvider
{
public:
    int message(platform::MsgKind, const QString &, const QString &, int buttons) override
    {
        return buttons & -buttons;
    }
    QString selectFolder(const QString &, const QString &) override { return {}; }
    QString openFile(const QString &, const QString &, const QString &) override { return {}; }
    QString saveFile(const QString &, const QString &, const QString &) override { return {}; }
    int exec(QDialog *) override { return 0; }
};

// The target's program folder, made on the first call with the sub-folders given and whatever
// prepare adds to it, and set as the program folder; dialogs are silenced with it.
inline QString programFolder(std::initializer_list<const char *> subFolders,
                             const std::function<void(const QString &folder)> &prepare = {})
{
    static QTemporaryDir folder;
    static const bool made = [&] {
        for (const char *sub : subFolders)
            QDir().mkpath(folder.path() + QLatin1Char('/') + QLatin1String(sub));
        platform::setProgramFolder(folder.path());
        platform::setDialogProvider(std::make_unique<SilentDialogs>());
        if (prepare)
            prepare(folder.path());
        return true;
    }();
    (void)made;
    return folder.path();
}

// The bytes as the whole content of the file; false when it cannot be written.
inline bool writeInput(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace fuzz
