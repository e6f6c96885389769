#pragma once
// The dialog that adds a user (name and a password typed twice) or changes a user's password
// (old and new password), and the password digest the user list keeps.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class TWorkstation;

class TfAddUser : public QDialog
{
    Q_OBJECT
public:
    // A new name is checked against the workstation's user list.
    explicit TfAddUser(TWorkstation &workstation, QWidget *parent = nullptr);

    // Shows the dialog for adding a user; true when it closed with OK.
    bool ShowForAdd();
    // Shows the dialog for changing the password of userName (whose stored digest the caller put
    // into StoredDigest); true when it closed with OK.
    bool ShowForChange(const QString &userName);

    // ---- results, held between the dialog and its caller
    QString StoredDigest; // in: the edited user's digest
    QString EnteredName;  // out: the name, without surrounding blanks
    QString NewDigest;    // out: empty unless the dialog was confirmed
    int FailCount = 0;    // wrong confirmations since the dialog was shown

    QLabel *LabelName;
    QLineEdit *ntEditName;
    QLabel *LabelOldPassword;
    QLineEdit *ntEditOldPassword;
    QLabel *LabelNewPassword;
    QLineEdit *ntEditNewPassword;
    QPushButton *BitBtnOk;
    QPushButton *BitBtnCancel;

public slots:
    // "Ok": checks the input; closes with OK on success, keeps the dialog open after a correctable
    // error and closes with Cancel at the third wrong password.
    void BitBtnOkClick();

private:
    bool run(bool adding);
    void passwordFailed(const QString &text);
    bool adding_ = true;
    TWorkstation &workstation_;
};
