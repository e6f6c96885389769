#pragma once
// The password of the administrator account a first start creates: typed twice, hidden, and not
// empty. The dialog refuses to close with OK until both entries agree.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

class TfFirstStartPassword : public QDialog
{
    Q_OBJECT
public:
    explicit TfFirstStartPassword(QWidget *parent = nullptr);

    QLineEdit *EditPassword = nullptr;
    QLineEdit *EditConfirm = nullptr;
    QLabel *LabelError = nullptr;
    QPushButton *ButtonOk = nullptr;
    QPushButton *ButtonCancel = nullptr;

    QString Password() const;
    // Why the entries cannot be taken; empty when they can.
    QString Problem() const;

    void accept() override;
};

// Asks for the password until acceptable entries are confirmed; false when cancelled.
bool AskFirstStartPassword(QString &password);
