#include "carnet/FormUtils.h"

#include "platform/Exception.h"

#include <QAction>

QString ExceptionMessage(const std::exception &e)
{
    if (const auto *own = dynamic_cast<const platform::Exception *>(&e))
        return own->message();
    return QString::fromUtf8(e.what());
}

QAction *MakeAction(QObject *parent, const char *name, const QString &caption, const QString &hint)
{
    auto *action = new QAction(caption, parent);
    action->setObjectName(QLatin1String(name));
    action->setStatusTip(hint);
    action->setToolTip(hint.isEmpty() ? caption : hint);
    return action;
}
