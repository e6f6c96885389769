#pragma once
// The language chooser for a new carnet: English or French. It lives for the whole run, so the
// last choice is offered again for the next new carnet. The register runs it through
// platform::dialogs().exec() and then reads GetLanguage(); the dialog's result is not used.
#include <QDialog>

class QPushButton;
class QGroupBox;
class QRadioButton;

class TfLanguage : public QDialog
{
    Q_OBJECT
public:
    // TntFormCreate: English selected, the language 1033.
    explicit TfLanguage(QWidget *parent = nullptr);

    // The chosen language: 1033 (English) or 1036 (French).
    quint16 GetLanguage() const { return language_; }

    QGroupBox *GroupLang = nullptr;
    QRadioButton *RadioEnglish = nullptr;
    QRadioButton *RadioFrench = nullptr;
    QPushButton *ButtonApply = nullptr;

public slots:
    // A click in the radio group: French when "Французский" is selected, else English.
    void GroupLangClick();

private:
    quint16 language_ = 1033;
};
