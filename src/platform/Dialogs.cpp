/*
 * Shows message boxes, file dialogs and modal forms through one replaceable provider kept in a
 * function-local static, with Qt's own dialogs as the default. showMessage() asks whatever
 * provider dialogs() returns, and the default one looks up dialogParent() anew for its boxes and
 * file dialogs. setDialogProvider() swaps the provider and never leaves the slot empty, so
 * dialogs() can dereference it unchecked.
 */
#include "platform/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace platform {

namespace {

QMessageBox::Icon iconOf(MsgKind kind)
{
    switch (kind) {
    case MsgKind::Warning: return QMessageBox::Warning;
    case MsgKind::Error: return QMessageBox::Critical;
    case MsgKind::Information: return QMessageBox::Information;
    case MsgKind::Confirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

struct ButtonMap
{
    MsgButton ours;
    QMessageBox::StandardButton qt;
    const char *russian;
};

// message() scans the rows twice: by our bit to add the buttons, then by Qt's value to turn the
// click back into a MsgButton. A new button therefore needs both values here.
constexpr ButtonMap kButtons[] = {
    {mbOK, QMessageBox::Ok, "OK"},
    {mbCancel, QMessageBox::Cancel, "Отмена"},
    {mbYes, QMessageBox::Yes, "Да"},
    {mbNo, QMessageBox::No, "Нет"},
    {mbAbort, QMessageBox::Abort, "Прервать"},
    {mbRetry, QMessageBox::Retry, "Повторить"},
    {mbIgnore, QMessageBox::Ignore, "Пропустить"},
};

class QtDialogProvider : public DialogProvider
{
public:
    int message(MsgKind kind, const QString &caption, const QString &text, int buttons) override
    {
        // The system's texts break lines with "\r" alone as well as "\r\n"; a label breaks only at "\n".
        QString shown = text;
        // The pair has to go first: replacing "\r" first would turn "\r\n" into two line ends.
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
        QMessageBox box(iconOf(kind), caption, shown, QMessageBox::NoButton, dialogParent());
        for (const ButtonMap &b : kButtons)
            if (buttons & b.ours)
                box.addButton(b.qt)->setText(QString::fromUtf8(b.russian));
        // Without a known bit in buttons the box still gets an OK, so it can be answered.
        if (box.buttons().isEmpty())
            box.addButton(QMessageBox::Ok);
        box.exec();
        const auto pressed = box.standardButton(box.clickedButton());
        for (const ButtonMap &b : kButtons)
            if (b.qt == pressed)
                return b.ours;
        // Reached when the clicked button matches no row of the table; a box with mbYes | mbNo
        // then answers mbNo.
        return (buttons & mbCancel) ? mbCancel : (buttons & mbNo) ? mbNo : mbOK;
    }
    QString selectFolder(const QString &caption, const QString &startFolder) override
    {
        return QFileDialog::getExistingDirectory(dialogParent(), caption, startFolder);
    }
    QString openFile(const QString &caption, const QString &folder, const QString &filter) override
    {
        return QFileDialog::getOpenFileName(dialogParent(), caption, folder, filter);
    }
    QString saveFile(const QString &caption, const QString &folder, const QString &filter) override
    {
        return QFileDialog::getSaveFileName(dialogParent(), caption, folder, filter);
    }
    int exec(QDialog *dialog) override { return dialog->exec(); }
};

std::unique_ptr<DialogProvider> &current()
{
    static std::unique_ptr<DialogProvider> provider = std::make_unique<QtDialogProvider>();
    return provider;
}

// The QPointer turns null by itself when the widget is destroyed, so dialogs opened later get no
// dangling parent.
QPointer<QWidget> &parentWidget()
{
    static QPointer<QWidget> parent;
    return parent;
}

} // namespace

DialogProvider &dialogs()
{
    return *current();
}

// The caller owns the returned provider. Dropping it destroys it, and references taken earlier
// from dialogs() then dangle; to restore it later, keep it and pass it back in.
std::unique_ptr<DialogProvider> setDialogProvider(std::unique_ptr<DialogProvider> provider)
{
    if (!provider)
        provider = std::make_unique<QtDialogProvider>();
    std::swap(current(), provider);
    return provider;
}

QString productTitle()
{
    return QStringLiteral("Pelmaro");
}

int showMessage(MsgKind kind, const QString &text, int buttons)
{
    return dialogs().message(kind, productTitle(), text, buttons);
}

QWidget *dialogParent()
{
    return parentWidget().data();
}

void setDialogParent(QWidget *parent)
{
    parentWidget() = parent;
}

} // namespace platform
