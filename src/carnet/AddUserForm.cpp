/*
 * Runs one dialog in two modes, adding a user and changing a user's password. ShowForAdd and
 * ShowForChange give the same fields different captions, then run() clears the previous results
 * and waits until the dialog closes. The Ok slot picks its checks by adding_ and, when they pass,
 * leaves EnteredName and NewDigest for the caller. For a change the caller must fill StoredDigest
 * before the call, since it is compared with the typed old password. A true result is not enough
 * to act on: an empty name also closes with OK, and NewDigest then stays empty.
 */
#include "carnet/AddUserForm.h"

#include "carnet/CommonCarnet.h"
#include "carnet/UserRenameForm.h"
#include "carnet/Workstation.h"
#include "platform/Cp1251.h"
#include "platform/Dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Counts wrong passwords within one showing of the dialog; errors in the name are not counted.
const int kMaxFailures = 3;

void showError(const QString &text)
{
    platform::showMessage(platform::MsgKind::Error, text);
}

} // namespace

TfAddUser::TfAddUser(TWorkstation &workstation, QWidget *parent) : QDialog(parent), workstation_(workstation)
{
    setObjectName(QStringLiteral("fAddUser"));

    LabelName = new QLabel(QStringLiteral("Имя пользователя:"), this);
    ntEditName = new QLineEdit(this);
    ntEditName->setObjectName(QStringLiteral("ntEditName"));
    ntEditName->setMaxLength(kUserNameLength);
    // The two password captions stay empty here because their meaning depends on the mode;
    // ShowForAdd and ShowForChange set them before each showing.
    LabelOldPassword = new QLabel(this);
    LabelOldPassword->setObjectName(QStringLiteral("LabelOldPassword"));
    ntEditOldPassword = new QLineEdit(this);
    ntEditOldPassword->setObjectName(QStringLiteral("ntEditOldPassword"));
    ntEditOldPassword->setEchoMode(QLineEdit::Password);
    LabelNewPassword = new QLabel(this);
    LabelNewPassword->setObjectName(QStringLiteral("LabelNewPassword"));
    ntEditNewPassword = new QLineEdit(this);
    ntEditNewPassword->setObjectName(QStringLiteral("ntEditNewPassword"));
    ntEditNewPassword->setEchoMode(QLineEdit::Password);
    LabelName->setBuddy(ntEditName);
    LabelOldPassword->setBuddy(ntEditOldPassword);
    LabelNewPassword->setBuddy(ntEditNewPassword);

    BitBtnOk = new QPushButton(QStringLiteral("Ok"), this);
    BitBtnOk->setObjectName(QStringLiteral("BitBtnOk"));
    BitBtnOk->setToolTip(QStringLiteral("Подтвердить изменение пароля"));
    BitBtnOk->setDefault(true);
    BitBtnCancel = new QPushButton(QStringLiteral("Отмена"), this);
    BitBtnCancel->setObjectName(QStringLiteral("BitBtnCancel"));
    BitBtnCancel->setToolTip(QStringLiteral("Отказаться от изменения пароля"));

    // Room for a full name (surname, name and patronymic).
    ntEditName->setMinimumWidth(
        ntEditName->fontMetrics().horizontalAdvance(QStringLiteral("Константинопольская Александра Владимировна")) + 12);
    auto *fields = new QGridLayout;
    fields->addWidget(LabelName, 0, 0);
    fields->addWidget(ntEditName, 0, 1);
    fields->addWidget(LabelOldPassword, 1, 0);
    fields->addWidget(ntEditOldPassword, 1, 1);
    fields->addWidget(LabelNewPassword, 2, 0);
    fields->addWidget(ntEditNewPassword, 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtnOk);
    buttons->addWidget(BitBtnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);

    // Blanks around a name are never part of it.
    connect(ntEditName, &QLineEdit::editingFinished, this,
            [this] { ntEditName->setText(ntEditName->text().trimmed()); });
    // Ok goes to the checking slot and not straight to accept(), so a click alone does not close
    // the dialog.
    connect(BitBtnOk, &QPushButton::clicked, this, &TfAddUser::BitBtnOkClick);
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfAddUser::ShowForAdd()
{
    ntEditName->clear();
    ntEditName->setEnabled(true);
    LabelOldPassword->setText(QStringLiteral("Пароль:"));
    LabelNewPassword->setText(QStringLiteral("Проверка:"));
    setWindowTitle(QStringLiteral("Добавить пользователя"));
    return run(true);
}

// The name field is filled but disabled, so the Ok slot reads back the name given here and the
// user cannot redirect the change to another account.
bool TfAddUser::ShowForChange(const QString &userName)
{
    ntEditName->setText(userName);
    ntEditName->setEnabled(false);
    LabelOldPassword->setText(QStringLiteral("Старый пароль:"));
    LabelNewPassword->setText(QStringLiteral("Новый пароль:"));
    setWindowTitle(QStringLiteral("Свойства пользователя"));
    return run(false);
}

bool TfAddUser::run(bool adding)
{
    // Both results are emptied before the dialog opens, so after a cancel the caller finds no name
    // or digest from an earlier showing. StoredDigest is input and is left alone.
    adding_ = adding;
    FailCount = 0;
    NewDigest.clear();
    EnteredName.clear();
    ntEditOldPassword->clear();
    ntEditNewPassword->clear();
    (adding ? ntEditName : ntEditOldPassword)->setFocus();
    return platform::dialogs().exec(this) == QDialog::Accepted;
}

void TfAddUser::passwordFailed(const QString &text)
{
    showError(text);
    ntEditOldPassword->setFocus();
    // The counter is raised before the comparison: failures one and two keep the dialog open, the
    // third makes it 3 >= 3 and rejects. NewDigest is still empty then.
    if (++FailCount >= kMaxFailures)
        reject();
}

void TfAddUser::BitBtnOkClick()
{
    // Trimmed here as well, so the checks do not depend on editingFinished having run first.
    const QString name = ntEditName->text().trimmed();
    if (name.isEmpty()) {
        // Closes without a digest: the caller adds nothing.
        showError(QStringLiteral("Имя пользователя обязательно для заполнения!"));
        accept();
        return;
    }
    if (adding_) {
        QString nameError;
        if (workstation_.CheckDupUser(name))
            nameError = QStringLiteral("Пользователь с таким именем уже существует!");
        else if (IsReservedUserName(name) || IsDefaultAdministratorName(name))
            nameError = QStringLiteral("Имя Администратор использовать запрещено");
        // A bad name returns before the passwords are compared, so it costs no attempt.
        if (!nameError.isEmpty()) {
            showError(nameError);
            ntEditName->setFocus();
            return;
        }
        if (ntEditOldPassword->text() != ntEditNewPassword->text()) {
            passwordFailed(QStringLiteral("Пароли не совпадают!"));
            return;
        }
    } else if (!SameDigest(PasswordDigest(ntEditOldPassword->text()), StoredDigest)) {
        passwordFailed(QStringLiteral("Необходимо правильно указать старый пароль!"));
        return;
    }
    // In both modes this field holds the password to keep: when adding, it was just found equal to
    // the first one.
    NewDigest = PasswordDigest(ntEditNewPassword->text());
    EnteredName = name;
    accept();
}
