#pragma once
// Every modal question, message box, file or folder dialog and modal form goes through one
// replaceable provider, so tests can script the answers and nothing modal blocks them.
#include <QString>

#include <functional>
#include <memory>

class QDialog;
class QWidget;

namespace platform {

enum class MsgKind { Warning, Error, Information, Confirmation };

// Buttons of a message box; several may be or-ed together. The answer is one of them.
enum MsgButton : int {
    mbOK = 0x1,
    mbCancel = 0x2,
    mbYes = 0x4,
    mbNo = 0x8,
    mbAbort = 0x10,
    mbRetry = 0x20,
    mbIgnore = 0x40,
};

class DialogProvider
{
public:
    virtual ~DialogProvider() = default;
    // Shows a message box and returns the button pressed (mbCancel/mbNo when closed otherwise).
    virtual int message(MsgKind kind, const QString &caption, const QString &text, int buttons) = 0;
    // A folder chosen by the user, or an empty text when cancelled.
    virtual QString selectFolder(const QString &caption, const QString &startFolder) = 0;
    virtual QString openFile(const QString &caption, const QString &folder, const QString &filter) = 0;
    virtual QString saveFile(const QString &caption, const QString &folder, const QString &filter) = 0;
    // Runs a modal dialog and returns its result (QDialog::Accepted / Rejected or a custom code).
    virtual int exec(QDialog *dialog) = 0;
};

// The provider in use: Qt's own dialogs unless a test installed another one.
DialogProvider &dialogs();
// Installs a provider (nullptr restores the default); returns the previous one.
std::unique_ptr<DialogProvider> setDialogProvider(std::unique_ptr<DialogProvider> provider);

// The product title every message box of the system carries as its caption.
QString productTitle();

// Shortcut: a message box captioned with the product title.
int showMessage(MsgKind kind, const QString &text, int buttons = mbOK);

// The widget dialogs take as their parent (the main window once it exists), may be null.
QWidget *dialogParent();
void setDialogParent(QWidget *parent);

} // namespace platform
