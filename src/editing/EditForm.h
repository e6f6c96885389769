#pragma once
// The carnet editor fEdit: one carnet project on two pages, its green cover (boxes A, B, C, G and
// I, the language, the currency, the country counts, the sum in words and the insurance) and its
// general list of goods. It works on the edit buffer's carnet (TEditBuffer), which the register or
// the main window prepares before the editor is shown; showing loads the carnet and its goods into
// the controls, saving writes the controls back into the carnet, checks it and hands it with its
// goods to the carnet repository, which replaces the carnet's rows in one transaction.
//
// The implementation is split by subject:
//   EditForm.cpp        construction, show and hide, page switching, change tracking, format bar
//   EditFormCover.cpp   dates, number, language, the dictionaries of boxes A, B and C, the sum
//   EditFormSave.cpp    the save, cancel
//   EditFormRules.h     the rules without widgets (text cleaning, dates, sum in words)
//   EditFormImportOskam.cpp   the project system's import (login, worker chain, project document)
//   EditFormImportOffice.cpp  the Word and Excel imports
//   EditFormImport.h    the imports' reading rules without widgets
//
// What it asks of the main window (hold its actions while changes are unsaved, come back after a
// failed save, the register after closing) it asks by signals; EditView.h connects them.
//
// Every handler catches its own exceptions and writes them under "EditForm.TfEdit.<handler>".
#include "carnet/CarnetServices.h"

#include <QDate>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QButtonGroup;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTextCharFormat;
class QToolButton;
class TGoodsPage;
struct TGoodsRow;

namespace platform {
class RichEdit;
}

class TfEdit : public QWidget
{
    Q_OBJECT
public:
    explicit TfEdit(const TCarnetServices &services, QWidget *parent = nullptr);
    ~TfEdit() override;

    // After a save: whether the register lists the saved carnet (id and full number). The editor
    // stays on a listed carnet, else goes back to the register; without an answer it stays.
    std::function<bool(qint64 id, const QString &fullNumber)> IsListed;

    // ---- tool bar (two rows)
    QWidget *ToolBarBold = nullptr;
    QToolButton *ToolButtonBold = nullptr; // check button "Шрифт"
    QSpinBox *EditFontSize = nullptr;      // 9 to 12
    QToolButton *ToolButtonMain = nullptr; // check button of aMainInfo
    QToolButton *ToolButtonGoods = nullptr; // check button of aGoodsInfo
    QToolButton *ToolButtonOskam = nullptr;
    QToolButton *ToolButtonWord = nullptr;
    QToolButton *ToolButtonExcel = nullptr; // hidden
    QMenu *PopupMenu = nullptr;

    // ---- pages: the cover and the goods, exactly one visible
    QWidget *PanelOptions = nullptr;
    QWidget *Panel1 = nullptr;
    // The goods page's body (Panel1 below its caption line): the local goods list cdsD, the
    // panels (GoodsPage->GoodsGrid, made by a show that finds none, freed at every hide), "Добавить"
    // and "Перенумеровать".
    TGoodsPage *GoodsPage = nullptr;

    // ---- cover controls
    platform::RichEdit *RichEditHN = nullptr;
    platform::RichEdit *RichEditHA = nullptr;
    platform::RichEdit *RichEditRN = nullptr;
    platform::RichEdit *RichEditIntended = nullptr;
    QLineEdit *EditRefNum = nullptr; // four digits, mask blanks "_"
    QLabel *TextRefNum = nullptr;
    QLabel *StaticXoqName = nullptr;
    QLabel *TextGEndDate = nullptr;
    QToolButton *PanelValidUntil = nullptr;
    QLabel *StaticI = nullptr;
    QLabel *TextIStartDate = nullptr;
    QToolButton *PanelI = nullptr;
    QWidget *RadioGroupLanguage = nullptr; // always disabled
    QButtonGroup *RadioGroupLanguageItems = nullptr;
    QComboBox *ComboBoxMoney = nullptr;
    QLineEdit *MaskCountCountryInput = nullptr;
    QLineEdit *MaskCountCountryTransit = nullptr;
    QLineEdit *MaskCountCountryOutput = nullptr;
    QPlainTextEdit *MemoSumma = nullptr;
    QPushButton *ButtonSumma = nullptr;
    QDateEdit *DateTimePickerInsurance = nullptr;
    QLineEdit *EditInsurance = nullptr;

    // ---- actions
    QAction *aOK = nullptr;
    QAction *aCancel = nullptr;
    QAction *aBold = nullptr;
    QAction *aEditPaste = nullptr;
    QAction *aMainInfo = nullptr;
    QAction *aGoodsInfo = nullptr;
    QAction *aDownLoadOskam2 = nullptr;
    QAction *aDownLoadWord = nullptr;
    QAction *aDownLoadExcel = nullptr;
    QAction *aHolderAdd = nullptr;
    QAction *aRepresentedAdd = nullptr;
    QAction *aIntendedAdd = nullptr;
    QAction *aHolderSelect = nullptr;
    QAction *aRepresentedSelect = nullptr;
    QAction *aIntendedSelect = nullptr;
    QAction *aSumma = nullptr;
    QAction *aOnChange = nullptr;
    QAction *aNotChange = nullptr;

    // ---- state
    // The carnet's language as a Windows language id (1033 or 1036).
    quint16 CarnetLanguage = 1033;
    // True while the format bar follows a rich text's selection.
    bool SyncingFormat = false;
    // The project-system login of the project import.
    QString OskamLogin, OskamPassword, OskamOwner, OskamProjectId;

    // The carnet holds unsaved changes (the main window will not close while it does).
    bool IsModified() const { return Modified; }

    // The dates the cover shows (the labels show them as short dates).
    QDate GEndDate() const { return gEndDate_; }
    QDate IStartDate() const { return iStartDate_; }
    void SetGEndDate(const QDate &date);
    void SetIStartDate(const QDate &date);

    // The modal date picker "Выбор даты": QDialog::Accepted with the chosen day in *date, or
    // Rejected. minDate is the earliest day that can be chosen, *date the day it opens on.
    static int PickDate(QWidget *parent, const QDate &minDate, QDate *date);

    // The worker's receiver id of the editor (the project request's replies 1025 and 1026).
    static constexpr qint64 kWorkerReceiver = 2;

    // ---- handlers (the actions and controls call them; tests may too)
    // Loads the edit buffer into the controls (every show after a hide).
    void TntFormShow();
    // Offers to save changes; then frees the goods panels. False when a save that was asked for
    // failed: the editor keeps its changes and is shown again.
    bool TntFormHide();
    // Saves; true when the carnet was written.
    bool aOKExecute();
    void aCancelExecute();
    void aMainInfoExecute();
    void aGoodsInfoExecute();
    void aOnChangeExecute();
    void aNotChangeExecute();
    void aSummaExecute();
    void aHolderSelectExecute();
    void aRepresentedSelectExecute();
    void PanelIntendedSelectClick();
    void aHolderAddExecute();
    void aRepresentedAddExecute();
    void aIntendedAddExecute();
    void PanelValidUntilClick();
    void PanelIClick();
    void EditRefNumChange();
    void RadioGroupLanguageClick();
    void aRichSelectionChangeExecute(platform::RichEdit *edit);
    void ToolButtonBoldClick();
    void EditFontSizeChange();
    void aDownLoadOskam2Execute();
    void aDownLoadWordExecute();
    void aDownLoadExcelExecute();
    // The project request's chain: 1025 (hello) and 1026 (project), each with the editor's own
    // start signal (wParam 1, lParam 2) or the worker's reply (lParam 2 ran to its end with its
    // result in wParam, lParam 1 failed).
    void GetMessageOskam(int wParam, int lParam);
    void GetProject(int wParam, int lParam);

signals:
    // The editor holds unsaved changes (the window's other carnet actions must wait) or no longer.
    void ChangesPending(bool pending);
    // A save asked for by leaving the editor failed: show the editor again. Without a receiver
    // the editor shows itself.
    void ShowAgain();
    // Cancel closed the editor: back to the register.
    void Closed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildActions();
    void buildToolBar();
    QWidget *buildCover();
    QWidget *buildGoodsPage();
    void connectChangeHandlers();
    // aOnChange's part without the currency step: set Modified and tell the main window.
    void markModified();
    // The currency list of the language; selects the item whose name is current (else item 0).
    void fillCurrencies(int language, const QString &current);
    // A field of the language dictionary's row of the carnet's language; empty when it has none.
    QString languageText(const QString &field) const;
    // The identity file's chamber name and city of the language; false when it has no such row.
    bool identityRow(int language, QVariant *name, QVariant *city) const;
    // The format target's attributes: its selection's when something is selected, else the whole
    // text's.
    void mergeTargetFormat(const QTextCharFormat &format);
    // The save after the goods row was committed; fromHide: the editor is leaving.
    bool save(bool fromHide);
    // The edit buffer's carnet from the controls, in column order; raises EEditFormatError for a
    // bad number (the columns before it stay filled).
    void fillBuffer();
    // The repository's save (one transaction); false (rolled back, the user told) on failure.
    bool writeCarnet();
    // The editor stays on the saved carnet or goes back to the register.
    void afterSave(bool fromHide);
    void addToParties(int part, platform::RichEdit *name, platform::RichEdit *address, const QString &question,
                      const char *handler);
    // ---- project imports (EditFormImportOskam.cpp, EditFormImportOffice.cpp)
    // Starts the worker for the hello (1025) or the project (1026); on failure tells why and
    // enables the action again.
    void startProjectWorker(int message);
    // The project request ended (any way): its action back, the program's exchange given back.
    void endProjectChain();
    // The project request is offered only while no other exchange with the server runs.
    void followExchange();
    // What both replies share: the start signal starts the worker; a failed run or request ends
    // the chain with a status text (logged under logPlace when one is given). True when the
    // worker's answer is there to be read.
    bool projectChainStep(int message, int wParam, int lParam, const QString &logPlace,
                          const QString &failedStatus);
    // Reads data/serv.xml into the buffer, the cover and the goods; raises on a failure.
    void readProject();
    // The language (its radio item, running the language change) and the currency list with the
    // currency selected.
    void importLanguage(int language, const QString &currency);
    // A plain text as RTF into its column of the carnet and its rich edit; nothing: Null and empty.
    void importRichText(std::optional<QByteArray> &column, platform::RichEdit *edit,
                        const std::optional<QString> &text);
    // The issuer of the carnet's language.
    void importIssuer();
    // The goods list replaced by the rows, its panels built again.
    void importGoods(const QList<TGoodsRow> &rows);

    TCarnetServices services_;
    bool Modified = false;
    bool loaded_ = false;  // the buffer is in the controls (from a show until the next hide)
    bool showing_ = false; // the show is loading the controls: their changes are not the user's
    bool hiding_ = false;
    QDate gEndDate_;
    QDate iStartDate_;
    QPointer<platform::RichEdit> formatTarget_;
};

// The one editor (null until the main window first creates it).
extern TfEdit *fEdit;
