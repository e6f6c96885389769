#pragma once
// The application object of the main program. No exception may cross Qt's event loop: notify()
// catches every exception that escapes a handler and writes it to the event log, showing nothing.
#include <QApplication>
#include <QString>

#include <exception>

class DozaziApplication : public QApplication
{
    Q_OBJECT
public:
    DozaziApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Writes an exception that escaped a handler: "<class of the sender, or none> == <message>" under
// "MainForm.TfMain._Exception". Never raises.
void ReportApplicationException(const QObject *sender, const QString &message);
void ReportApplicationException(const QObject *sender, const std::exception &e);

// The application's title (from the message catalogue at start, else "Pelmaro"); the main window's
// caption starts with it.
QString ApplicationTitle();
void SetApplicationTitle(const QString &title);
