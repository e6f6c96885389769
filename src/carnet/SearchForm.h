#pragma once
// The search dialog fSearch: picks carnets of the register by number parts, validity and issue
// dates, holder, representative, intended use, expert, status and goods. The result is no query
// of its own: every carnet that does not match is marked pFilter 'FALSE' in one transaction, the
// register's list (handed to the dialog) switches to the rows marked 'TRUE', the counts and the
// result go to the main window (by signals, like the help request) and the criteria into
// the services' search criteria for the search report and the Word export. The main window's list action
// ends the result. The dialog is created once and kept, so the last criteria stay.
//
// The search runs in the store (store/CarnetSearch.h); the dialog reads its controls into a
// TSearchCriteria and gives the plain-text conversion of rich-text columns.
#include "carnet/CarnetServices.h"
#include "store/CarnetSearch.h"

#include <QByteArray>
#include <QDate>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>

namespace store {
class CarnetList;
}

class QAction;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;
class QComboBox;
class QTableWidget;
class QToolButton;

namespace platform {
class ClientDataSet;
class SqlConnection;
} // namespace platform

// ==================================================================== non-GUI part

// The criteria, the matcher, the marks, the counts and the result list are the store's.
using store::CountSearchResult;
using store::MarkSearchResult;
using store::SearchResultListSql;
using store::TSearchCounts;
using store::TSearchCriteria;

// "нет данных", "Выдан", "Возвращён", "Невозвращённый", "Проект": the choices of statusIndex.
const QStringList &SearchStatusTexts();
// Recreates the criteria list (OptionName, Value) for the report and the Word export.
void FillSearchOptions(platform::ClientDataSet &options, const TSearchCriteria &criteria, const QString &allCaption,
                       const QString &foundCaption);

// "Всего карнетов: N" and "Найдено карнетов: N".
QString SearchAllCaption(int count);
QString SearchFoundCaption(int count);

// ==================================================================== the dialog

class TfSearch : public QDialog
{
    Q_OBJECT
public:
    explicit TfSearch(const TCarnetServices &services, QWidget *parent = nullptr);
    ~TfSearch() override;

    // The dictionary pickers live in a later layer; the program fills these. PickParty(part 1
    // holders / 2 representatives, language, &name, &address) and PickPhrase(part 1 goods / 2
    // intended use, language, &phrase) give rich text and return true when a row was picked.
    std::function<bool(int part, int langId, QByteArray *name, QByteArray *address)> PickParty;
    std::function<bool(int part, int langId, QByteArray *phrase)> PickPhrase;

    // ---- controls
    QLineEdit *Nc1 = nullptr;
    QLineEdit *Nc2 = nullptr;
    QLineEdit *Nc3 = nullptr;
    QLineEdit *Nc4 = nullptr;
    QDateEdit *dtpBegin = nullptr;
    QDateEdit *dtpEnd = nullptr;
    QDateEdit *dtpIssuedBegin = nullptr;
    QDateEdit *dtpIssuedEnd = nullptr;
    QPlainTextEdit *MemoHolderMaster = nullptr;
    QPlainTextEdit *MemoHolderAddress = nullptr;
    QPlainTextEdit *MemoRepresMaster = nullptr;
    QPlainTextEdit *MemoUse = nullptr;
    QLineEdit *EditExpert = nullptr;
    QComboBox *ComboBoxStatus = nullptr;
    QTableWidget *StringGridGoods = nullptr;
    QRadioButton *RadioEnglish = nullptr;
    QRadioButton *RadioFrench = nullptr;
    QToolButton *ButtonHolder = nullptr;
    QToolButton *ButtonRepres = nullptr;
    QToolButton *ButtonUse = nullptr;
    QToolButton *ButtonGoods = nullptr;

    QAction *aOk = nullptr;
    QAction *aCancel = nullptr;
    QAction *aHelpContext = nullptr;

    // The controls read into criteria (a hidden date picker is no criterion).
    TSearchCriteria Criteria() const;
    // 1033 or 1036.
    int SearchLanguage() const { return searchLanguage_; }
    // True when every cell of the goods grid is empty.
    bool GoodsGridEmpty() const;
    // Shows or hides a date picker (its "Учесть дату" / "Не учитывать" buttons).
    void ShowCalendar(QDateEdit *picker, bool visible);

    // Plain text of a rich-text value; empty (logged) when it cannot be read.
    static QString RichToWideString(const QByteArray &rtf);

    // ---- handlers
    void aOkExecute();
    void aHelpContextExecute();
    void HolderPick();
    void RepresPick();
    void UsePick();
    void GoodsPick();
    void HolderClear();
    void RepresClear();
    void UseClear();
    void GoodsRowClear();
    void SetSearchLanguage(int langId);
    // Not while a search runs: its result is written when it ends.
    void reject() override;

signals:
    // A search ended: "Всего карнетов: N" and "Найдено карнетов: N" for the main menu.
    void Counted(const QString &allCaption, const QString &foundCaption);
    // The register's list shows the search's result.
    void ResultShown();
    // F1: the help page of that keyword.
    void HelpRequested(const QString &keyword);

private:
    void TntFormCreate();
    void setSearching(bool searching);
    QDateEdit *datePicker(const char *name, QWidget *parent, class QGridLayout *grid, int row, const QString &label);

    store::CarnetList &list_;
    platform::SqlConnection &database_;
    platform::ClientDataSet &searchOptions_;
    int searchLanguage_ = 1033;
    bool searching_ = false;
    class QPushButton *buttonOk_ = nullptr;
    class QPushButton *buttonCancel_ = nullptr;
};
