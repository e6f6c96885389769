/*
 * Builds the dialog in code and keeps one rule for its entries, Problem(), which is asked twice.
 * accept() asks it when OK is pressed and either shows the answer in LabelError or closes the
 * dialog. AskFirstStartPassword() asks it again after the dialog reports acceptance and only then
 * copies the password out.
 */
#include "carnet/FirstStartPassword.h"

#include "carnet/DozaziApplication.h"
#include "platform/Dialogs.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TfFirstStartPassword::TfFirstStartPassword(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fFirstStartPassword"));
    setWindowTitle(ApplicationTitle() + QStringLiteral(": пароль администратора"));
    auto *layout = new QVBoxLayout(this);
    auto *prompt = new QLabel(QStringLiteral("Программа запущена впервые. Задайте пароль администратора."), this);
    prompt->setWordWrap(true);
    layout->addWidget(prompt);

    auto *form = new QFormLayout;
    EditPassword = new QLineEdit(this);
    EditPassword->setObjectName(QStringLiteral("EditPassword"));
    EditPassword->setEchoMode(QLineEdit::Password);
    EditConfirm = new QLineEdit(this);
    EditConfirm->setObjectName(QStringLiteral("EditConfirm"));
    EditConfirm->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Пароль:"), EditPassword);
    form->addRow(QStringLiteral("Проверка:"), EditConfirm);
    layout->addLayout(form);

    LabelError = new QLabel(this);
    LabelError->setObjectName(QStringLiteral("LabelError"));
    LabelError->setStyleSheet(QStringLiteral("color: red;"));
    layout->addWidget(LabelError);

    auto *buttons = new QDialogButtonBox(this);
    ButtonOk = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    ButtonCancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    // The button box closes nothing by itself; its signal reaches the override below, which may
    // keep the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, &TfFirstStartPassword::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TfFirstStartPassword::reject);
    layout->addWidget(buttons);
}

QString TfFirstStartPassword::Password() const
{
    return EditPassword->text();
}

QString TfFirstStartPassword::Problem() const
{
    // Tested first: two empty entries match each other and would pass the comparison below.
    if (EditPassword->text().isEmpty())
        return QStringLiteral("Пароль не может быть пустым");
    if (EditPassword->text() != EditConfirm->text())
        return QStringLiteral("Пароли не совпадают");
    return QString();
}

void TfFirstStartPassword::accept()
{
    const QString problem = Problem();
    // Set even when there is no problem, which clears the message of an earlier attempt.
    LabelError->setText(problem);
    if (problem.isEmpty())
        QDialog::accept();
}

bool AskFirstStartPassword(QString &password)
{
    TfFirstStartPassword dialog(platform::dialogParent());
    for (;;) {
        // On cancel, password keeps the value the caller gave it.
        if (platform::dialogs().exec(&dialog) != QDialog::Accepted)
            return false;
        // The dialog is run through platform::dialogs(), so its result alone does not prove that
        // accept() made the check. When the entries fail, the loop shows the same dialog again.
        if (dialog.Problem().isEmpty()) {
            password = dialog.Password();
            return true;
        }
    }
}
