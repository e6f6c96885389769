#pragma once
// The dialog that renames a user, and the rules every new user name follows.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class TWorkstation;

namespace platform {
class ClientDataSet;
}

// The name no user may be renamed to: "Администратор" (all letters Cyrillic), in any letter case,
// blanks around it ignored. The first start's default name, with a Latin A, is another text: the
// administrator may keep it.
bool IsReservedUserName(const QString &name);
// The first start's default administrator name "Aдминистратор" (Latin A), in any letter case. A
// new user may not take it.
bool IsDefaultAdministratorName(const QString &name);
// True when a row of the user list (users, may be null) other than the one with id exceptId has this name, in any
// letter case: the login finds a user by his name, so two rows of one name would lock one out.
bool UserNameTaken(const platform::ClientDataSet *users, const QString &name, int exceptId);

// The longest user name the user list keeps.
inline constexpr int kUserNameLength = 64;

class TfUserRename : public QDialog
{
    Q_OBJECT
public:
    // The new name is checked against the workstation's user list.
    explicit TfUserRename(TWorkstation &workstation, QWidget *parent = nullptr);

    // The id of the row being renamed: its own name does not count as taken.
    int UserId = -1;
    // The entered name without surrounding blanks.
    QString NewName() const;

    QLabel *LabelText;
    QLineEdit *EditNewLogin;
    QPushButton *ButtonOk;
    QPushButton *ButtonCancel;

public slots:
    // "Ok": closes with OK unless the name is empty, reserved or another user's.
    void ButtonOkClick();

private:
    TWorkstation &workstation_;
};
