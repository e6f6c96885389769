#pragma once
// What the two dictionary views (phrases TfUse, parties TfC) share: the modal dialog with its
// save/cancel/add/delete toolbar, the rich-text formatting tools, the close box that is taken away
// while changes are pending, the wheel that moves the current row, the search boxes, the help
// keyword and the layout store; plus the data-aware rich edit and the grid pieces they use.
//
// Every handler catches its own errors and writes them with WriteErrorEvent under the view's
// qualified name ("UseForm.TfUse.aSaveExecute", "ListCForm.TfC.aSaveExecute", ...).
#include "carnet/CommonCarnet.h"
#include "carnet/FormUtils.h"
#include "carnet/GuardedHandler.h"
#include "platform/ClientDataSet.h"
#include "platform/Dialogs.h"
#include "platform/RichEdit.h"

#include <QDialog>
#include <QPointer>

#include <functional>

class QAction;
class QTextCharFormat;
class QSpinBox;
class QLayout;
class QLineEdit;
class TDictionaries;
class TqvDBGrid;
class QToolBar;

// A rich edit bound to one blob field of a client dataset: it shows the field of the current
// record and follows the record; what the user changes is stored back at once (which puts the
// dataset into editing), so the plain-text shadow columns follow every change. Without a record
// to show it is read-only: text typed into nothing would make a row that no filter shows.
class DBRichEdit : public platform::RichEdit
{
    Q_OBJECT
public:
    explicit DBRichEdit(QWidget *parent = nullptr);

    // The dataset (not owned) and the name of the blob field; rebinding shows the new field.
    void setDataSource(platform::ClientDataSet *dataSet, const QString &fieldName);
    platform::ClientDataSet *dataSet() const { return dataSet_; }
    QString dataField() const { return fieldName_; }

    // Stores the content into the field (raises what the dataset raises).
    void updateRecord();
    // Shows the field of the current record again (nothing when it already shows it).
    void dataChange();

signals:
    // The user changed the content (not emitted while the field is being shown).
    void edited();
    // A mouse button was pressed inside the text.
    void clicked();
    // The edit took the focus or its selection moved.
    void selectionMoved();

protected:
    void focusInEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    platform::Field currentField() const;
    bool hasRecord() const;

    QPointer<platform::ClientDataSet> dataSet_;
    QString fieldName_;
    QByteArray shown_; // the field bytes the content was loaded from or stored as
    bool showing_ = false;
    QList<QMetaObject::Connection> connections_;
};

// A grid cell's text on one line: carriage returns and line feeds removed.
QString SingleLineText(const QString &text);

class TDictionaryView : public QDialog
{
    Q_OBJECT
public:
    // Opens the help page of a keyword; the main window installs it. Without it F1 does nothing.
    static std::function<void(const QString &keyword)> HelpHook;
    // A dictionary view is open to pick a row (its grid's double click picks and closes).
    static inline bool PickMode = false;

    ~TDictionaryView() override;

    bool closeBoxShown() const { return closeBoxShown_; }

    // ---- toolbar and form handlers shared by both views
    void aSaveExecute();
    void aCancelExecute();
    void aShowMenuExecute();
    void aHideMenuExecute();
    void aHelpContextExecute();
    void aLanguageExecute();
    void aEnglishExecute();
    void aFrenchExecute();
    void aRichChangeExecute(DBRichEdit *rich);
    void aRichSelectionChangeExecute(DBRichEdit *rich);
    void EditFontSizeChange();
    void EditSearchChange();
    void EditSubsChange();
    void DBGridMainDblClick();

    // The rich-text field the formatting tools work on (the last one entered), may be null.
    DBRichEdit *currentRich() const { return currentRich_; }

    QAction *aSave = nullptr;
    QAction *aCancel = nullptr;
    QAction *aBold = nullptr;
    QAction *aEnglish = nullptr;
    QAction *aFrench = nullptr;
    QAction *aHelpContext = nullptr;
    QSpinBox *EditFontSize = nullptr;
    QLineEdit *EditSearch = nullptr;
    QLineEdit *EditSubs = nullptr;
    TqvDBGrid *DBGridMain = nullptr;

public slots:
    // Leaving by the title bar or Escape: refused while the close box is taken away.
    void reject() override;

protected:
    // prefix: "UseForm.TfUse." / "ListCForm.TfC."; fileName: the dictionary file without ".cod";
    // picked: the run-state flag the opener reads after a pick.
    // dataSet: the dictionary of the view, one of those dictionaries holds.
    TDictionaryView(const QString &prefix, TDictionaries &dictionaries, platform::ClientDataSet &dataSet,
                    const QString &fileName, bool &picked, QWidget *parent);

    // One modal showing of a View made for the part (and in pick mode the language), freed
    // afterwards. Pick mode holds PickMode for the showing and clears the picked flag first, so
    // an earlier pick does not count. True when a row was picked. Errors are logged at place.
    template <class View>
    static bool ShowDictionary(TDictionaries &dictionaries, bool pick, int part, int langId, qint32 &runPart,
                               bool &picked, QWidget *parent, const QString &place);

    // An action of the view with its caption, object name and hint, running the handler.
    template <class View>
    QAction *newAction(const QString &caption, const char *name, const QString &hint, void (View::*handler)())
    {
        QAction *action = MakeAction(this, name, caption, hint);
        View *view = static_cast<View *>(this);
        connect(action, &QAction::triggered, this, [view, handler] { (view->*handler)(); });
        return action;
    }

    // The filter and search boxes with their labels and hints, moved into parent.
    QLayout *searchBoxes(QWidget *parent, const QString &searchHint, const QString &subsHint);
    // Builds the toolbar: the given row actions between cancel and the formatting tools.
    QToolBar *buildToolBar(const QList<QAction *> &rowActions, int initialFontSize);
    // Wires a rich-text field: change, entering, selection and click.
    void addRichField(DBRichEdit *rich);
    // The grid's cells drawn on one line (drawHandler: where a failed drawing is logged).
    void drawSingleLine(TqvDBGrid *grid, const QString &drawHandler);
    // Wheel turns over the grid become a queued call of onMessage(1 up / 2 down), taken from the
    // grid so it does not scroll by itself.
    void watchWheel(TqvDBGrid *grid, const QString &wheelHandler, std::function<void(int)> onMessage);
    // Moves the dataset one row up (wParam 1) or down (2).
    void moveRow(platform::ClientDataSet &dataSet, int wParam, const QString &handlerName);
    // Runs a handler, writing any error under prefix + name; returns false after an error.
    bool guarded(const QString &handlerName, const std::function<void()> &body);
    // The help line at showing: the pick hint in pick mode, else the editing hint.
    void showHelpLine();
    // Puts the toolbar's language buttons in line with LangId for showing.
    void prepareLanguageButtons();
    void restoreLayout();

    // The language picked by the buttons has been set into LangId; apply it to the view.
    virtual void applyLanguage() = 0;
    // The field the search boxes look in.
    virtual QString searchField() const = 0;
    // The help keyword of F1.
    virtual QString helpKeyword() const = 0;

    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // The showing steps of each view.
    virtual void TntFormShow() = 0;

public:
    qint32 Part = 0;
    qint32 LangId = 1033;

protected:
    QString prefix_;
    // The dataset has a record the handlers can work on (shown or being inserted).
    bool hasRecord() const;
    // Moves to the first row whose search field matches the text (LocateByKey options).
    void locate(const QString &text, quint8 options);
    // "Новый": a row inserted at the top with these values; the close box goes.
    void insertFirst(const QString &handlerName, const QList<QPair<QString, QVariant>> &values);
    // Applies the format to the current rich-text field: to its selection, or without one to
    // what is typed next.
    void formatCurrText(const QTextCharFormat &format, const QString &handlerName);
    void setCloseBox(bool shown);

    TDictionaries &dictionaries_;
    QPointer<platform::ClientDataSet> dataSet_;
    QString fileName_;
    bool &picked_;
    bool updating_ = false;
    bool closeBoxShown_ = true;
    QString boldHandler_; // where a failed bold change is logged
    QPointer<DBRichEdit> currentRich_;
};

template <class View>
bool TDictionaryView::ShowDictionary(TDictionaries &dictionaries, bool pick, int part, int langId, qint32 &runPart,
                                     bool &picked, QWidget *parent, const QString &place)
{
    bool result = false;
    Guarded(place, [&] {
        TDictionaryView::PickMode = pick;
        runPart = part;
        if (pick)
            picked = false;
        {
            View view(dictionaries, parent);
            view.Part = part;
            if (pick)
                view.LangId = langId;
            platform::dialogs().exec(&view);
        }
        result = pick && picked;
    });
    TDictionaryView::PickMode = false;
    return result;
}

// The texts of the help line at showing.
inline const char *const kDictionaryEditHint = "Редактируйте справочник (если требуется)\n";
inline const char *const kDictionaryPickHint = "Произведите выбор двойным щелчком мыши по серому полю!\n";
