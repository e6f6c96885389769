/*
 * Catches what event handlers throw, writes it to the error log with the receiver's class, and
 * lets the event loop go on; it also keeps the program's title.
 */
#include "platform/Exception.h"
#include "carnet/DozaziApplication.h"

#include "carnet/CommonCarnet.h"
#include "carnet/FormUtils.h"
#include "platform/DocumentFont.h"

namespace {

QString &title()
{
    // Built at the first call, so it is ready even for code that runs before main.
    static QString value = QStringLiteral("Pelmaro");
    return value;
}

} // namespace

DozaziApplication::DozaziApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    // The windows name Arial, as the stored rich text does: one family on screen and on paper.
    platform::useDocumentFontForArial();
}

// Qt does not support exceptions passing through its event loop, so they have to end here. The
// event then counts as not handled.
bool DozaziApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ReportApplicationException(receiver, e);
    } catch (...) {
        ReportApplicationException(receiver, QStringLiteral("unknown exception"));
    }
    return false;
}

void ReportApplicationException(const QObject *sender, const QString &message)
{
    // This runs inside the catch branches of notify, where a second exception would escape into
    // Qt; a failure to log is therefore dropped.
    try {
        const QString who = sender ? QString::fromLatin1(sender->metaObject()->className()) : QStringLiteral("none");
        WriteErrorEvent(QStringLiteral("MainForm.TfMain._Exception"), who + QStringLiteral(" == ") + message);
    } catch (...) {
    }
}

void ReportApplicationException(const QObject *sender, const std::exception &e)
{
    ReportApplicationException(sender, platform::errorMessage(e));
}

QString ApplicationTitle()
{
    return title();
}

void SetApplicationTitle(const QString &value)
{
    // An empty value restores the default title, so the title does not become blank.
    title() = value.isEmpty() ? QStringLiteral("Pelmaro") : value;
}
