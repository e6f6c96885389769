/*
 * Holds the rules for user names and the dialog that applies them to a rename. "Ok" runs the
 * entered text through the rules in ButtonOkClick and closes the dialog only when none objects.
 * The dialog writes nothing to the user list: the caller sets UserId beforehand, and reads NewName
 * after acceptance and stores it.
 */
#include "carnet/UserRenameForm.h"

#include "carnet/MainForm.h"
#include "carnet/Workstation.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Only letter case and outer blanks are evened out. Letters that look alike in Latin and Cyrillic
// stay different, which is why the default name needs the separate test below.
bool IsReservedUserName(const QString &name)
{
    return name.trimmed().compare(QStringLiteral("Администратор"), Qt::CaseInsensitive) == 0;
}

bool IsDefaultAdministratorName(const QString &name)
{
    return name.trimmed().compare(DefaultAdministratorName(), Qt::CaseInsensitive) == 0;
}

// Reads the rows by index, so the list's current row doesn't move. A missing or closed list, or
// one without the two columns, counts as having no such name. If row 3 is "Clerk", then " clerk "
// is taken for exceptId 2 but free for exceptId 3.
bool UserNameTaken(const platform::ClientDataSet *list, const QString &name, int exceptId)
{
    if (!list || !list->isActive())
        return false;
    const platform::ClientDataSet &users = *list;
    const int idField = users.fieldIndex(QStringLiteral("id"));
    const int nameField = users.fieldIndex(QStringLiteral("UserName"));
    if (idField < 0 || nameField < 0)
        return false;
    const QString wanted = name.trimmed();
    for (int row = 0; row < users.recordCount(); ++row) {
        if (users.valueAt(row, idField).toInt() == exceptId)
            continue;
        if (users.valueAt(row, nameField).toString().trimmed().compare(wanted, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

TfUserRename::TfUserRename(TWorkstation &workstation, QWidget *parent) : QDialog(parent), workstation_(workstation)
{
    setObjectName(QStringLiteral("fUserRename"));
    setWindowTitle(platform::productTitle() + QStringLiteral(": ") + QStringLiteral("Переименование пользователя"));
    setWindowIcon(QApplication::windowIcon());

    LabelText = new QLabel(QStringLiteral("Введите фамилию, имя и отчество пользователя.\n"
                                          "Например: Иванов Иван Иванович"),
                           this);
    LabelText->setObjectName(QStringLiteral("LabelText"));
    EditNewLogin = new QLineEdit(this);
    EditNewLogin->setObjectName(QStringLiteral("EditNewLogin"));
    // Limits the typing to what the user list keeps; trimming later can only shorten the name.
    EditNewLogin->setMaxLength(kUserNameLength);
    ButtonOk = new QPushButton(QStringLiteral("Ok"), this);
    ButtonOk->setObjectName(QStringLiteral("ButtonOk"));
    ButtonOk->setDefault(true);
    ButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ButtonOk);
    buttons->addWidget(ButtonCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(LabelText);
    layout->addWidget(EditNewLogin);
    layout->addLayout(buttons);

    // Connected to the check instead of accept(), so pressing Enter on the default button can't
    // get round the rules either.
    connect(ButtonOk, &QPushButton::clicked, this, &TfUserRename::ButtonOkClick);
    connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
}

QString TfUserRename::NewName() const
{
    return EditNewLogin->text().trimmed();
}

// The rules are tried in order and the first one broken gives the message. The entered text is
// kept, so the user can correct it.
void TfUserRename::ButtonOkClick()
{
    const QString name = NewName();
    QString error;
    if (name.isEmpty())
        error = QStringLiteral("Имя пользователя обязательно для заполнения!");
    else if (IsReservedUserName(name))
        error = QStringLiteral("Имя Администратор использовать запрещено");
    else if (UserNameTaken(workstation_.cdsUsers, name, UserId))
        error = QStringLiteral("Пользователь с таким именем уже существует!");
    if (error.isEmpty()) {
        accept();
        return;
    }
    platform::showMessage(platform::MsgKind::Error, error);
    EditNewLogin->setFocus();
}
