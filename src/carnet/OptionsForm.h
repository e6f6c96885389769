#pragma once
// The options view: the workstation's range of carnet numbers and the archive settings (folder,
// archive copy at start or at end). Saved values take effect in the run state at once and are
// written to the workstation file at once. The main window builds the view
// anew each time it is opened.
#include <QString>
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TSelectDirDialog;
class TWorkstation;
namespace store {
class CarnetRepository;
}

// A number of the range as its field shows it: four digits padded with "0" (the last four of a
// longer number).
QString RangeFieldText(quint32 value);
// Reads a range field: decimal digits only, 1 to 9999 (blanks around them ignored). False for a
// sign, any other character, an empty field or zero.
bool ParseRangeNumber(const QString &text, quint32 &value);
// Why a folder cannot serve as the archive folder, empty when it can: the setting keeps at most
// 256 characters of code page 1251.
QString ArchPathError(const QString &path);

class TfOptions : public QWidget
{
    Q_OBJECT
public:
    // The range is checked against the carnets of the repository's database.
    TfOptions(TWorkstation &workstation, store::CarnetRepository &carnets, QWidget *parent = nullptr);

    QLabel *LabelArm;
    QLabel *LabelNumLocale;
    QGroupBox *GroupBoxRef;
    QLineEdit *EditRefMin;
    QLineEdit *EditRefMax;
    QPushButton *BitBtnRefOk;
    QPushButton *BitBtnRefCancel;
    QGroupBox *GroupBoxArch;
    QLineEdit *EditArchPath;
    QPushButton *ButtonFolder;
    QPushButton *BitBtnArchSave;
    QCheckBox *CheckBoxBegin;
    QCheckBox *CheckBoxEnd;
    TSelectDirDialog *SelectDirDialog;

public slots:
    // Fills the controls from the run state and writes the help line (on every show).
    void FormShow();
    // The range: "Сохранить" and "Отмена".
    void BitBtnRefOkClick();
    void BitBtnRefCancelClick();
    // The archive: "...", "Сохранить".
    void ButtonFolderClick();
    void BitBtnArchSaveClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TWorkstation &workstation_;
    store::CarnetRepository &carnets_;
};
