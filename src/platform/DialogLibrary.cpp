/*
 * Builds the login, expert login and about dialogs in code and runs them modally through
 * dialogs().exec. The small helpers create named labels, edits and buttons, and each ShowDlg
 * function lays them out in its own dialog on the stack. The login functions take their strings by
 * reference as both initial values and results, writing them back only after acceptance. They
 * return 1 then and 0 otherwise.
 */
#include "platform/DialogLibrary.h"

#include "platform/Dialogs.h"
#include "platform/InstallationSettings.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace platform {

namespace {

QLabel *label(QDialog *dialog, const char *name, const QString &text)
{
    auto *l = new QLabel(text, dialog);
    l->setObjectName(QLatin1String(name));
    l->setWordWrap(true);
    return l;
}

QLineEdit *edit(QDialog *dialog, const char *name, const QString &text)
{
    auto *e = new QLineEdit(text, dialog);
    e->setObjectName(QLatin1String(name));
    return e;
}

// Hides the typed text behind the caller's password character (the style's own when none).
void makePasswordEdit(QLineEdit *e, const QString &passwordChar)
{
    e->setEchoMode(QLineEdit::Password);
    // The style sheet property takes the character's Unicode number, so "*" is passed as 42. Only
    // the first character of the string counts.
    if (!passwordChar.isEmpty())
        e->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: %1; }")
                             .arg(passwordChar.at(0).unicode()));
}

// The OK and cancel buttons under the form (no cancel button when its text is empty).
QDialogButtonBox *buttons(QDialog *dialog, const QString &okText, const QString &cancelText)
{
    auto *box = new QDialogButtonBox(dialog);
    auto *ok = box->addButton(okText, QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    // Without a cancel button the dialog can still be rejected, for example with Escape, so
    // callers must not take acceptance for granted.
    if (!cancelText.isEmpty()) {
        auto *cancel = box->addButton(cancelText, QDialogButtonBox::RejectRole);
        cancel->setObjectName(QStringLiteral("btnCancel"));
    }
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return box;
}

// The callers' texts end in line breaks meant for the original box; a label needs none.
QString withoutTrailingBreaks(QString text)
{
    // One character goes per pass, in either order, so "text\r\n\r\n" becomes "text". Breaks
    // inside the text stay.
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

QWidget *parentOr(QWidget *parent)
{
    return parent ? parent : dialogParent();
}

} // namespace

int ShowDlgLogin(QWidget *parent, const QStringList &userNames, QString &userName, QString &password,
                 const QString &caption, const QString &prompt, const QString &nameLabel,
                 const QString &passwordLabel, const QString &okText, const QString &cancelText,
                 const QString &passwordChar)
{
    QDialog dialog(parentOr(parent));
    dialog.setObjectName(QStringLiteral("DlgLogin"));
    dialog.setWindowTitle(caption);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(label(&dialog, "lbPrompt", prompt));
    auto *form = new QFormLayout;
    auto *names = new QComboBox(&dialog);
    names->setObjectName(QStringLiteral("cbUserName"));
    names->setEditable(true);
    // A name typed by the user is returned but does not join the list when Enter is pressed.
    names->setInsertPolicy(QComboBox::NoInsert);
    names->addItems(userNames);
    // A name missing from the list gives index -1, which clears the edit field. The text is
    // therefore set afterwards, so a remembered name shows even when it is not among userNames.
    names->setCurrentIndex(userNames.indexOf(userName));
    names->setEditText(userName);
    auto *nameCaption = label(&dialog, "lbName", nameLabel);
    nameCaption->setBuddy(names);
    form->addRow(nameCaption, names);
    QLineEdit *pass = edit(&dialog, "edPassword", password);
    makePasswordEdit(pass, passwordChar);
    auto *passCaption = label(&dialog, "lbPassword", passwordLabel);
    passCaption->setBuddy(pass);
    form->addRow(passCaption, pass);
    layout->addLayout(form);
    layout->addWidget(buttons(&dialog, okText, cancelText));
    // With the name already filled in, the user can type the password straight away.
    if (!userName.isEmpty())
        pass->setFocus();

    // Returning here leaves the caller's userName and password as they were.
    if (dialogs().exec(&dialog) != QDialog::Accepted)
        return 0;
    userName = names->currentText();
    password = pass->text();
    return 1;
}

int ShowDlgOskamLogin(QString &expertLogin, QString &expertPassword, QString &ownerLogin,
                      QString &projectNumber, const QString &caption, const QString &prompt,
                      const QString &expertLoginLabel, const QString &expertPasswordLabel,
                      const QString &okText, const QString &cancelText, const QString &passwordChar,
                      const QString &ownerLoginLabel, const QString &projectNumberLabel)
{
    QDialog dialog(dialogParent());
    dialog.setObjectName(QStringLiteral("DlgOskamLogin"));
    dialog.setWindowTitle(caption);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(label(&dialog, "lbPrompt", prompt));
    auto *form = new QFormLayout;
    QLineEdit *login = edit(&dialog, "edExpertLogin", expertLogin);
    form->addRow(label(&dialog, "lbExpertLogin", expertLoginLabel), login);
    QLineEdit *pass = edit(&dialog, "edExpertPassword", expertPassword);
    makePasswordEdit(pass, passwordChar);
    form->addRow(label(&dialog, "lbExpertPassword", expertPasswordLabel), pass);
    QLineEdit *owner = edit(&dialog, "edOwnerLogin", ownerLogin);
    form->addRow(label(&dialog, "lbOwnerLogin", ownerLoginLabel), owner);
    QLineEdit *project = edit(&dialog, "edProjectNumber", projectNumber);
    form->addRow(label(&dialog, "lbProjectNumber", projectNumberLabel), project);
    layout->addLayout(form);
    // The logins and the project number travel as comma-separated fields of the worker's command
    // line: an empty one or one holding a comma would shift the others, so OK waits until all four
    // are filled and those three hold no comma. The password goes to the worker's standard input.
    QLabel *hint = label(&dialog, "lbHint",
                         QStringLiteral("Заполните все поля; запятая в именах и номере проекта недопустима."));
    layout->addWidget(hint);
    QDialogButtonBox *box = buttons(&dialog, okText, cancelText);
    layout->addWidget(box);
    const QList<QLineEdit *> entries{login, pass, owner, project};
    // A project number "12,3" makes this false, while the same text as the password passes. The
    // edits are captured as pointers, so each call reads the current text.
    const auto usable = [entries, pass] {
        for (const QLineEdit *e : entries)
            if (e->text().isEmpty() || (e != pass && e->text().contains(QLatin1Char(','))))
                return false;
        return true;
    };
    // The lookup relies on the object name that buttons() gives the OK button; renaming it there
    // would leave a null pointer here.
    QPushButton *ok = box->findChild<QPushButton *>(QStringLiteral("btnOk"));
    const auto update = [usable, ok, hint] {
        ok->setEnabled(usable());
        hint->setVisible(!usable());
    };
    for (QLineEdit *e : entries)
        QObject::connect(e, &QLineEdit::textChanged, &dialog, update);
    // The initial texts were set before the connections, so no signal has reported them. This call
    // gives the button and the hint their first state.
    update();

    // The fields are checked again because the result comes from dialogs().exec: an Accepted with
    // unusable entries counts as a cancel, and the caller's strings stay unchanged.
    if (dialogs().exec(&dialog) != QDialog::Accepted || !usable())
        return 0;
    expertLogin = login->text();
    expertPassword = pass->text();
    ownerLogin = owner->text();
    projectNumber = project->text();
    return 1;
}

int ShowDlgAbout(QWidget *parent, const QString &caption, const QString &versionLine,
                 const QString &description, const QString &supportText, const QString &buttonText)
{
    QDialog dialog(parentOr(parent));
    dialog.setObjectName(QStringLiteral("DlgAbout"));
    dialog.setWindowTitle(caption);
    auto *layout = new QVBoxLayout(&dialog);
    QLabel *title = label(&dialog, "lbTitle", productTitle());
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.5);
    title->setFont(font);
    layout->addWidget(title);
    layout->addWidget(label(&dialog, "lbVersion", withoutTrailingBreaks(versionLine)));
    layout->addWidget(label(&dialog, "lbDescription", withoutTrailingBreaks(description)));
    QLabel *support = label(&dialog, "lbSupport", withoutTrailingBreaks(supportText));
    // Lets the user select the contact details with the mouse and copy them.
    support->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(support);
    // The empty cancel text leaves a single button.
    layout->addWidget(buttons(&dialog, buttonText, QString()));
    dialogs().exec(&dialog);
    // The result is 1 however the dialog was closed, as there is nothing to confirm.
    return 1;
}

QString supportContactText()
{
    // A setting that cannot be read gives an empty text, so a raised Exception does not keep the
    // caller from going on without a contact.
    try {
        return installationSetting(QStringLiteral("About/Support"));
    } catch (const Exception &) {
        return QString();
    }
}

} // namespace platform
