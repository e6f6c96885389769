#pragma once
// Small helpers the main window and its views share.
#include <QString>

#include <exception>

class QAction;
class QObject;

// An action named for the layout store and the tests, its hint in the status bar and tooltip.
QAction *MakeAction(QObject *parent, const char *name, const QString &caption, const QString &hint);
