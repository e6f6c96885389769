/*
 * Passes the folder question to the platform's dialog provider and takes an empty answer as a
 * cancel.
 */
#include "globals/SelectDirDialog.h"

#include "platform/Dialogs.h"

TSelectDirDialog::TSelectDirDialog(QObject *owner) : QObject(owner) {}

quint32 TSelectDirDialog::BrowseFlags(TulFlags flags)
{
    // 0x11 keeps its 0x01, and 0x10 moves up eight bits to 0x1000, giving 0x1001.
    const quint32 bits = quint32(flags.toInt()) & 0x7F;
    return (bits & 0x0F) | ((bits & 0x70) << 8);
}

bool TSelectDirDialog::Execute(const QString &startFolder)
{
    directory_.clear();
    directory_ = platform::dialogs().selectFolder(caption_, startFolder);
    return !directory_.isEmpty();
}
