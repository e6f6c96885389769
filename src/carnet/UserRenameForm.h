#pragma once
// The dialog that renames a user, and the rules every new user name follows.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// Names no user may be given: "Администратор" and the first start's default name "Aдминистратор"
// (Latin A), in any letter case, blanks around them ignored.
bool IsReservedUserName(const QString &name);
// True when a row of the user list other than the one with id exceptId has this name, in any
// letter case: the login finds a user by his name, so two rows of one name would lock one out.
bool UserNameTaken(const QString &name, int exceptId);

// The longest user name the user list keeps.
inline constexpr int kUserNameLength = 64;

class TfUserRename : public QDialog
{
    Q_OBJECT
public:
    explicit TfUserRename(QWidget *parent = nullptr);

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
};
