/*
 * Builds named actions, words the two messages about a file that no program opened, and passes
 * such a message along to be shown when the desktop reports the failure later.
 */
#include "carnet/FormUtils.h"

#include "platform/DesktopOpen.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"

#include <QAction>
#include <QDir>

QAction *MakeAction(QObject *parent, const char *name, const QString &caption, const QString &hint)
{
    auto *action = new QAction(caption, parent);
    action->setObjectName(QLatin1String(name));
    action->setStatusTip(hint);
    // Without a hint the tooltip falls back to the caption, while the status tip stays empty.
    action->setToolTip(hint.isEmpty() ? caption : hint);
    return action;
}

QString HelpNotOpenedText(const QString &path)
{
    return QStringLiteral("Не удалось открыть справку: не найдена программа для просмотра страниц HTML.\n"
                          "Файл справки: ")
           + QDir::toNativeSeparators(path);
}

QString DocumentNotOpenedText(const QString &path)
{
    return QStringLiteral("Документ сохранён, но открыть его не удалось: не найдена программа для "
                          "документов Word.\nФайл документа: ")
           + QDir::toNativeSeparators(path);
}

void TellNotOpened(const QString &failureText)
{
    try {
        platform::showMessage(platform::MsgKind::Warning, failureText);
    } catch (...) {
    }
}

bool OpenLocalFileOrTell(const QString &path, const QString &failureText)
{
    // failureText is captured by value: the callback can run after this function has returned,
    // when a reference could dangle.
    return platform::openLocalFile(path, [failureText] { TellNotOpened(failureText); });
}
