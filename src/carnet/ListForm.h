#pragma once
// The register: every carnet of the database, newest change first, with the goods of the current
// carnet below. It shows the services' list (store::CarnetList: its query, its current carnet and
// the two datasets of the grids) and changes carnets through the repository, whose signals read
// the list again; numbering and the document check are the services' carnet documents.
//
// What it asks of the main window (the editor, the cover preview, the print view) it asks by
// signals; the window connects them where it creates the register.
//
// Every handler catches its own exceptions and writes them under "ListForm.TfList.<handler>".
// Handlers re-check their action's rule before they change data, so a list that went stale
// cannot delete, issue or spoil a carnet whose status changed meanwhile.
#include "carnet/CarnetServices.h"

#include <QByteArray>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;
class QUrl;
class TqvDBGrid;
struct TqvDrawCell;

class TfList : public QWidget
{
    Q_OBJECT
public:
    // mainActions: the main window's actions shown in the tool bar after the register's own.
    explicit TfList(const TCarnetServices &services, const QList<QAction *> &mainActions = {},
                    QWidget *parent = nullptr);
    ~TfList() override;

    // ---- components
    TqvDBGrid *DBGridCarnets = nullptr;
    TqvDBGrid *DBGridGoods = nullptr;
    QSplitter *Splitter = nullptr;
    QToolBar *tb = nullptr;
    QToolButton *ButtonMyOnly = nullptr;
    QToolButton *ButtonWord = nullptr;
    QToolButton *ButtonReport = nullptr;
    QMenu *PopupPaper = nullptr;

    QAction *aNew = nullptr;
    QAction *aTempl = nullptr;
    QAction *aEdit = nullptr;
    QAction *aDelete = nullptr;
    QAction *aComplete = nullptr;
    QAction *aCancelComplete = nullptr;
    QAction *aReturn = nullptr;
    QAction *aFilterMyOnly = nullptr;
    QAction *aSearchReport = nullptr;
    QAction *aSearchWord = nullptr;

    // Applies the actions' rules; the rules that need the register visible are recomputed only
    // while it is.
    void SetEnableActions();
    // The search's report and Word buttons (shown after a search, hidden by the main list action).
    void ShowSearchButtons(bool visible);
    bool SearchButtonsVisible() const;
    // The list's own-carnets choice: the logged-in user when "Только мои" is on, else nobody.
    std::optional<QString> MineOnlyUser() const;
    // The list's current carnet (0 when there is none): what the editor, the print and the
    // preview are handed.
    qint64 currentCarnetId() const;

    // Plain text of a rich-text blob; empty (logged) when it cannot be read.
    static QString RichToWideString(const QByteArray &rtf);

    // ---- handlers (the actions call them; tests may too)
    void aNewExecute();
    void aTemplExecute();
    void aEditExecute();
    void aDeleteExecute();
    void aCompleteExecute();
    void aReturnExecute();
    void aCancelCompleteExecute();
    void aFilterMyOnlyExecute();
    // The search result as a Word document (.docx) made from data/SearchTemplate.docx, saved where
    // the user chooses and then opened (ListFormWord.cpp).
    void aSearchWordExecute();
    // Opens the written document; QDesktopServices by default, replaced in tests.
    std::function<bool(const QUrl &)> OpenDocument;
    // The language of a new carnet (the main window's language picker); English when not set.
    std::function<int()> ChooseLanguage;
    void DBGridCarnetsDblClick();
    // A click on the title of the carnet grid's column.
    void DBGridCarnetsTitleClick(int column);
    // One row back (1) or on (2) in the carnet list / the goods.
    void GetMessageGoBaseC(int wParam);
    void GetMessageGoBaseG(int wParam);

signals:
    // A new carnet or a copy waits in the edit buffer: open the editor on it.
    void EditNewCarnet();
    // Open the editor on the current carnet when the user may edit it.
    void EditCurrentCarnet();
    // The current carnet in the editor when the user may edit it, else in the cover preview.
    void OpenCurrentCarnet();
    // The current carnet was issued: on to the print view.
    void PrintCurrentCarnet();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void connectHandler(QAction *action, const char *handlerName, void (TfList::*handler)());
    void buildGrids();
    void buildToolBar();
    void DBGridCarnetsDrawColumnCell(TqvDBGrid &grid, TqvDrawCell &cell);
    void DBGridGoodsDrawColumnCell(TqvDBGrid &grid, TqvDrawCell &cell);
    // The current carnet's rule parts.
    bool hasCurrentCarnet() const;
    int currentStatus() const;
    bool currentIsMine() const;

    TCarnetServices services_;
    store::CarnetList &list_;
    QList<QAction *> mainActions_;
    QAction *buttonWordItem_ = nullptr;
    QAction *buttonReportItem_ = nullptr;
};

// The register (null until the main window's list action first creates it).
extern TfList *fList;
