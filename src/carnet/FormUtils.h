#pragma once
// Small helpers the main window and its views share.
#include <QString>

#include <exception>

class QAction;
class QObject;

// An action named for the layout store and the tests, its hint in the status bar and tooltip.
QAction *MakeAction(QObject *parent, const char *name, const QString &caption, const QString &hint);

// Moves a dataset one row back (wParam 1) or on (2), as a grid's wheel message asks; other values
// and a closed dataset leave it where it is.
template <class DataSet>
void MoveOneRow(DataSet &dataSet, int wParam)
{
    if (!dataSet.isActive())
        return;
    if (wParam == 1)
        dataSet.prior();
    else if (wParam == 2)
        dataSet.next();
}

// What the user reads when a help page or a saved document finds no program to open it: what
// could not be opened and where the file is.
QString HelpNotOpenedText(const QString &path);
QString DocumentNotOpenedText(const QString &path);

// Opens a local file with the desktop's program. When the desktop reports later that it found no
// program for it, failureText is shown as a warning. False when no opener could be started: the
// caller tells the user.
bool OpenLocalFileOrTell(const QString &path, const QString &failureText);
// Shows failureText as a warning; never raises.
void TellNotOpened(const QString &failureText);
