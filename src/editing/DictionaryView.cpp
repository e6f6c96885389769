/*
 * Keeps rich-text boxes and the current dataset row in step, and runs the save, cancel, insert,
 * search and formatting commands of the dictionary dialogs around them. Typing raises edited,
 * which ends in updateRecord(), while a change of row comes back through dataChange(); showing_
 * and shown_ stop the two directions from feeding each other. In the same way updating_ separates
 * refreshing the toolbar from the user's commands. Inserting a row or clicking into a text takes
 * the close box away, and a completed save or cancel brings it back. A derived view places and
 * wires the controls made here with buildToolBar(), searchBoxes() and addRichField().
 */
#include "editing/DictionaryView.h"

#include "carnet/CommonCarnet.h"
#include "carnet/CheckEdit.h"
#include "carnet/Dictionaries.h"
#include "carnet/FormUtils.h"
#include "carnet/GuardedHandler.h"
#include "carnet/HelpLine.h"
#include "globals/DataSetRoutines.h"
#include "globals/grids/DataGrid.h"
#include "globals/FormLayoutStore.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QShowEvent>
#include <QSpinBox>
#include <QTextCharFormat>
#include <QToolBar>
#include <QWheelEvent>
#include <QWindow>

using platform::ClientDataSet;
using platform::DataSetState;

namespace {

// Sets a flag for the lifetime of the scope, also when the scope is left by an exception.
class FlagScope
{
public:
    // The previous value is kept so that scopes can nest: with the flag false, an outer scope sets
    // true, an inner one saves and restores true, and only the outer end brings back false.
    explicit FlagScope(bool &flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = old_; }

private:
    bool &flag_;
    bool old_;
};

} // namespace

// ==================================================================== DBRichEdit

DBRichEdit::DBRichEdit(QWidget *parent) : platform::RichEdit(parent)
{
    setReadOnly(true);
    // A text edit gets its mouse events at its viewport, so presses are watched there and not on
    // the widget itself.
    viewport()->installEventFilter(this);
    connect(this, &QTextEdit::textChanged, this, [this] {
        if (!showing_ && !isReadOnly())
            emit edited();
    });
    connect(this, &QTextEdit::selectionChanged, this, &DBRichEdit::selectionMoved);
    // Both signals are needed: moving the caret without a selection changes no selection, yet the
    // format under it may differ.
    connect(this, &QTextEdit::cursorPositionChanged, this, &DBRichEdit::selectionMoved);
}

void DBRichEdit::setDataSource(ClientDataSet *dataSet, const QString &fieldName)
{
    if (dataSet == dataSet_ && fieldName == fieldName_)
        return;
    // Otherwise the dataset bound before would go on reloading this box.
    for (const auto &c : connections_)
        disconnect(c);
    connections_.clear();
    dataSet_ = dataSet;
    fieldName_ = fieldName;
    if (dataSet) {
        auto follow = [this] { dataChange(); };
        connections_ << connect(dataSet, &ClientDataSet::currentRowChanged, this, follow)
                     << connect(dataSet, &ClientDataSet::stateChanged, this, follow)
                     << connect(dataSet, &ClientDataSet::reset, this, follow)
                     << connect(dataSet, &ClientDataSet::fieldsChanged, this, follow)
                     << connect(dataSet, &ClientDataSet::dataChanged, this, follow)
                     << connect(dataSet, &ClientDataSet::fieldChanged, this, [this](const QString &name) {
                            // Changes of other fields in the row are ignored; names are compared
                            // without case.
                            if (name.compare(fieldName_, Qt::CaseInsensitive) == 0)
                                dataChange();
                        });
    }
    // A new binding always shows its field, even when the bytes happen to be the same.
    shown_ = QByteArray();
    // shown_ is empty now, so for an empty field dataChange() returns before loading, and this
    // clear is what removes the old text. showing_ keeps the clearing from being reported as the
    // user's edit.
    showing_ = true;
    clear();
    showing_ = false;
    dataChange();
}

bool DBRichEdit::hasRecord() const
{
    // A row being inserted counts even when it has no record number yet.
    return dataSet_ && dataSet_->isActive()
           && (dataSet_->recNo() > 0 || dataSet_->state() == DataSetState::Insert);
}

platform::Field DBRichEdit::currentField() const
{
    if (!dataSet_ || fieldName_.isEmpty())
        return {};
    return dataSet_->findField(fieldName_);
}

void DBRichEdit::dataChange()
{
    // Reached while updateRecord() writes the field, when the dataset's signals come back here.
    if (showing_)
        return;
    const platform::Field f = currentField();
    const bool record = hasRecord() && f.isValid();
    // Comes before the comparison of bytes: going from a row with an empty text to no row leaves
    // the bytes equal, but the box must still become read-only.
    setReadOnly(!record);
    const QByteArray bytes = record ? f.asBytes() : QByteArray();
    // Skipping the reload of equal bytes keeps the caret and the selection where they are.
    if (bytes == shown_)
        return;
    showing_ = true;
    loadFrom(bytes);
    showing_ = false;
    shown_ = bytes;
}

void DBRichEdit::updateRecord()
{
    const platform::Field f = currentField();
    if (!f.isValid() || !hasRecord())
        return;
    {
        FlagScope scope(showing_); // our own change must not reload the text being typed
        ControlToField(*this, f);
    }
    // Read back from the field rather than from the box, so the next dataChange() compares with
    // what the dataset really holds.
    shown_ = f.asBytes();
}

void DBRichEdit::focusInEvent(QFocusEvent *event)
{
    platform::RichEdit::focusInEvent(event);
    // Entering a box need not move its caret, so the signal is sent here as well; the view uses it
    // to make this box the target of the formatting tools.
    emit selectionMoved();
}

bool DBRichEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == viewport() && event->type() == QEvent::MouseButtonPress)
        emit clicked();
    // The press is only observed and goes on to the base class, so it still places the caret.
    return platform::RichEdit::eventFilter(watched, event);
}

// ==================================================================== grid text

QString SingleLineText(const QString &text)
{
    // Nothing is put in place of a break: "one\r\ntwo" becomes "onetwo".
    QString out = text;
    out.remove(QLatin1Char('\r'));
    out.remove(QLatin1Char('\n'));
    return out;
}

// ==================================================================== TDictionaryView

std::function<void(const QString &keyword)> TDictionaryView::HelpHook;

// The view keeps references to dictionaries and picked, so both must outlive it. Without a parent
// the window takes the one from platform::dialogParent().
TDictionaryView::TDictionaryView(const QString &prefix, TDictionaries &dictionaries, ClientDataSet &dataSet,
                                 const QString &fileName, bool &picked, QWidget *parent)
    : QDialog(parent ? parent : platform::dialogParent()), prefix_(prefix), dictionaries_(dictionaries),
      dataSet_(&dataSet), fileName_(fileName), picked_(picked)
{
    setModal(true);
    aSave = newAction(QStringLiteral("Сохранить"), "aSave", QString(), &TDictionaryView::aSaveExecute);
    aCancel = newAction(QStringLiteral("Отменить"), "aCancel", QString(), &TDictionaryView::aCancelExecute);

    aBold = MakeAction(this, "aBold", QStringLiteral("Шрифт"), QString());
    aBold->setCheckable(true);
    aBold->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_B));
    aBold->setShortcutContext(Qt::WindowShortcut);
    // boldHandler_ is read at each click, since a derived view can fill it only after this
    // constructor has run.
    connect(aBold, &QAction::triggered, this, [this](bool checked) {
        if (updating_)
            return;
        QTextCharFormat format;
        format.setFontWeight(checked ? QFont::Bold : QFont::Normal);
        formatCurrText(format, boldHandler_);
    });

    aEnglish = newAction(QStringLiteral("Английский"), "aEnglish", QStringLiteral("Английский язык"),
                         &TDictionaryView::aEnglishExecute);
    aEnglish->setCheckable(true);
    // Matches the initial LangId of 1033.
    aEnglish->setChecked(true);
    aFrench = newAction(QStringLiteral("Французский"), "aFrench", QStringLiteral("Французский язык"),
                        &TDictionaryView::aFrenchExecute);
    aFrench->setCheckable(true);

    aHelpContext = MakeAction(this, "aHelpContext", QString(), QString());
    aHelpContext->setShortcut(QKeySequence(Qt::Key_F1));
    aHelpContext->setShortcutContext(Qt::WindowShortcut);
    connect(aHelpContext, &QAction::triggered, this, &TDictionaryView::aHelpContextExecute);
    // A shortcut works only for an action added to a widget, and this one has no toolbar button.
    addAction(aHelpContext);
    addAction(aBold); // Ctrl+B also when the toolbar button is out of reach

    EditFontSize = new QSpinBox(this);
    EditFontSize->setObjectName(QStringLiteral("EditFontSize"));
    EditFontSize->setToolTip(QStringLiteral("Размер шрифта"));
    // A new spin box stands at 0, so setting the range lifts it to 9; the signal is connected
    // afterwards and the lift is not taken for a command.
    EditFontSize->setRange(9, 12);
    connect(EditFontSize, &QSpinBox::valueChanged, this, &TDictionaryView::EditFontSizeChange);

    EditSearch = new QLineEdit(this);
    EditSearch->setObjectName(QStringLiteral("EditSearch"));
    // textChanged also reports text set by code, so filling or emptying the box that way searches
    // too.
    connect(EditSearch, &QLineEdit::textChanged, this, &TDictionaryView::EditSearchChange);
    EditSubs = new QLineEdit(this);
    EditSubs->setObjectName(QStringLiteral("EditSubs"));
    connect(EditSubs, &QLineEdit::textChanged, this, &TDictionaryView::EditSubsChange);

    DBGridMain = new TqvDBGrid(this);
    DBGridMain->setObjectName(QStringLiteral("DBGridMain"));
    connect(DBGridMain, &QAbstractItemView::doubleClicked, this, &TDictionaryView::DBGridMainDblClick);
}

TDictionaryView::~TDictionaryView()
{
    // The grid and the other children still exist here, as Qt deletes them in the base destructor
    // that follows.
    QString error;
    if (!StoreLayout(this, &error))
        WriteErrorEvent(prefix_ + QStringLiteral("TntFormDestroy"), error);
}

bool TDictionaryView::guarded(const QString &handlerName, const std::function<void()> &body)
{
    return Guarded(prefix_ + handlerName, body);
}

bool TDictionaryView::hasRecord() const
{
    return dataSet_ && dataSet_->isActive()
           && (dataSet_->recNo() > 0 || dataSet_->state() == DataSetState::Insert);
}

QToolBar *TDictionaryView::buildToolBar(const QList<QAction *> &rowActions, int initialFontSize)
{
    auto *bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addAction(aSave);
    bar->addAction(aCancel);
    for (QAction *a : rowActions)
        bar->addAction(a);
    bar->addSeparator();
    bar->addAction(aBold);
    bar->addWidget(EditFontSize);
    bar->addSeparator();
    bar->addAction(aEnglish);
    bar->addAction(aFrench);
    {
        // setValue() emits valueChanged, which must not format a text while the toolbar is being
        // built. The value is held within 9 to 12.
        FlagScope scope(updating_);
        EditFontSize->setValue(initialFontSize);
    }
    return bar;
}

QLayout *TDictionaryView::searchBoxes(QWidget *parent, const QString &searchHint, const QString &subsHint)
{
    // Made without a parent: the caller has to put the returned layout into one of its own, which
    // then owns it.
    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Фильтр"), parent), 0, 0);
    EditSearch->setParent(parent);
    EditSearch->setToolTip(searchHint);
    grid->addWidget(EditSearch, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Поиск"), parent), 1, 0);
    EditSubs->setParent(parent);
    EditSubs->setToolTip(subsHint);
    grid->addWidget(EditSubs, 1, 1);
    return grid;
}

void TDictionaryView::addRichField(DBRichEdit *rich)
{
    connect(rich, &DBRichEdit::edited, this, [this, rich] { aRichChangeExecute(rich); });
    connect(rich, &DBRichEdit::selectionMoved, this, [this, rich] { aRichSelectionChangeExecute(rich); });
    // The close box goes at the click itself, before anything has been typed.
    connect(rich, &DBRichEdit::clicked, this, &TDictionaryView::aHideMenuExecute);
}

void TDictionaryView::drawSingleLine(TqvDBGrid *grid, const QString &drawHandler)
{
    // The handler name is captured by value, because the grid calls this long after the method has
    // returned.
    grid->OnDrawColumnCell = [this, drawHandler](TqvDBGrid &g, TqvDrawCell &cell) {
        guarded(drawHandler, [&g, &cell] {
            g.fillCell(cell);
            const Qt::Alignment alignment = cell.Column ? cell.Column->Alignment : Qt::Alignment();
            g.drawCellText(cell, SingleLineText(g.cellText(cell.Row, cell.DataCol)), alignment, false);
        });
    };
}

void TDictionaryView::watchWheel(TqvDBGrid *grid, const QString &wheelHandler, std::function<void(int)> onMessage)
{
    grid->OnMouseWheel = [this, wheelHandler, onMessage](QWheelEvent *event) {
        bool handled = false;
        guarded(wheelHandler, [&] {
            const QPoint delta = event->angleDelta();
            // The vertical turn decides and the horizontal one counts only when it is 0: (0, 120)
            // gives 1, (0, -120) gives 2 and (120, 0) gives 1.
            const int wParam = (delta.y() != 0 ? delta.y() : delta.x()) > 0 ? 1 : 2;
            // Posted to ourselves, as the grid is still inside its own event handling.
            QMetaObject::invokeMethod(this, [onMessage, wParam] { onMessage(wParam); }, Qt::QueuedConnection);
            // Set only once the move is queued; after an error false is returned instead.
            handled = true;
        });
        return handled;
    };
}

void TDictionaryView::moveRow(ClientDataSet &dataSet, int wParam, const QString &handlerName)
{
    guarded(handlerName, [&dataSet, wParam] { MoveOneRow(dataSet, wParam); });
}

void TDictionaryView::restoreLayout()
{
    RestoreLayout(this);
}

void TDictionaryView::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example after minimising, and must not
    // repeat the view's opening steps.
    if (!event->spontaneous())
        guarded(QStringLiteral("TntFormShow"), [this] { TntFormShow(); });
}

void TDictionaryView::closeEvent(QCloseEvent *event)
{
    // The title bar is not the only source of a close request, so the flag is tested here even
    // though the button is gone.
    if (!closeBoxShown_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TDictionaryView::reject()
{
    // Escape arrives here without a close event, hence the second test of the same flag.
    if (closeBoxShown_)
        QDialog::reject();
}

void TDictionaryView::setCloseBox(bool shown)
{
    closeBoxShown_ = shown;
    // CustomizeWindowHint makes Qt take the title bar hints one by one instead of adding its
    // defaults, so the close button can be left out alone.
    Qt::WindowFlags flags = windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    flags.setFlag(Qt::WindowSystemMenuHint, shown);
    flags.setFlag(Qt::WindowCloseButtonHint, shown);
    // Changing the widget's flags would hide the window and end its modal loop: the native
    // window takes them directly.
    overrideWindowFlags(flags);
    // There is no native window before the first showing; the flags stored above are then used
    // when it is created.
    if (QWindow *w = windowHandle())
        w->setFlags(flags);
}

void TDictionaryView::insertFirst(const QString &handlerName, const QList<QPair<QString, QVariant>> &values)
{
    guarded(handlerName, [this, &values] {
        if (!dataSet_)
            return;
        if (dataSet_->isActive()) {
            // insert() puts the row at the current position, so going to the first row makes the
            // new one the top row.
            dataSet_->first();
            dataSet_->insert();
            for (const auto &v : values)
                dataSet_->setValue(v.first, v.second);
        }
        aHideMenuExecute();
    });
}

void TDictionaryView::aShowMenuExecute()
{
    setCloseBox(true);
}

void TDictionaryView::aHideMenuExecute()
{
    setCloseBox(false);
}

void TDictionaryView::aHelpContextExecute()
{
    guarded(QStringLiteral("aHelpContextExecute"), [this] {
        // Calling an empty std::function would throw, so F1 without an installed hook is filtered
        // out here.
        if (HelpHook)
            HelpHook(helpKeyword());
    });
}

void TDictionaryView::showHelpLine()
{
    SetHelpLine(QString::fromUtf8(TDictionaryView::PickMode ? kDictionaryPickHint : kDictionaryEditHint));
}

void TDictionaryView::prepareLanguageButtons()
{
    aEnglish->setEnabled(!TDictionaryView::PickMode);
    aFrench->setEnabled(!TDictionaryView::PickMode);
    if (TDictionaryView::PickMode)
        aFrench->setChecked(LangId == 1036);
}

void TDictionaryView::aLanguageExecute()
{
    guarded(QStringLiteral("aLanguageExecute"), [this] {
        // LangId is set first because applyLanguage() works from it.
        LangId = aEnglish->isChecked() ? 1033 : 1036;
        applyLanguage();
    });
}

void TDictionaryView::aEnglishExecute()
{
    // A checkable action has already flipped when its handler runs, so clicking the checked
    // English button unchecks it, checks French and gives LangId 1036. setChecked() emits no
    // triggered, so the two handlers do not call each other.
    aFrench->setChecked(!aEnglish->isChecked());
    aLanguageExecute();
}

void TDictionaryView::aFrenchExecute()
{
    aEnglish->setChecked(!aFrench->isChecked());
    aLanguageExecute();
}

void TDictionaryView::aRichChangeExecute(DBRichEdit *rich)
{
    // Caught here and not by guarded(), so that the logged message can carry the extra hint about
    // an empty dictionary.
    try {
        rich->updateRecord();
    } catch (const std::exception &e) {
        WriteErrorEvent(prefix_ + QStringLiteral("aRichChangeExecute"),
                        platform::errorMessage(e) + QStringLiteral(" Возможно, просто пустой справочник"));
    }
}

void TDictionaryView::aRichSelectionChangeExecute(DBRichEdit *rich)
{
    guarded(QStringLiteral("aRichSelectionChangeExecute"), [this, rich] {
        // Remembered because the focus may move on to the toolbar, whose tools must still reach
        // this text.
        currentRich_ = rich;
        FlagScope scope(updating_);
        const QTextCharFormat format = rich->currentCharFormat();
        // Normal and Medium show as not bold; DemiBold and heavier show as bold.
        aBold->setChecked(format.fontWeight() > QFont::Medium);
        // A format without a size of its own reports 0, and the document's font is used; that
        // gives -1 when set in pixels, which the test below leaves out. A size of 10.5 shows as 11
        // and 14 as 12, the top of the range, while updating_ keeps the text itself unchanged.
        const qreal size = format.fontPointSize() > 0 ? format.fontPointSize() : rich->document()->defaultFont().pointSizeF();
        if (size > 0)
            EditFontSize->setValue(qRound(size));
    });
}

void TDictionaryView::formatCurrText(const QTextCharFormat &format, const QString &handlerName)
{
    DBRichEdit *rich = currentRich_;
    if (!rich || rich->isReadOnly())
        return; // nothing to format
    // Merging touches only the properties set in format, so making text bold keeps its size. A
    // formatted selection raises textChanged, and the edited signal then stores it.
    guarded(handlerName, [rich, &format] { rich->mergeCurrentCharFormat(format); });
}

void TDictionaryView::EditFontSizeChange()
{
    if (updating_ || !currentRich_)
        return;
    QTextCharFormat format;
    format.setFontPointSize(EditFontSize->value());
    formatCurrText(format, QStringLiteral("EditFontSizeChange"));
}

void TDictionaryView::locate(const QString &text, quint8 options)
{
    if (!dataSet_ || !dataSet_->isActive())
        return;
    const QString field = searchField();
    LocateByKey(*dataSet_, field, text, options);
    // The search resets the grid, which forgets its selected column: the next letter typed must
    // still look in the same one.
    const int column = DBGridMain->columnOfField(field);
    // Record numbers start at 1 and model rows at 0: record 5 is row 4. A field without a visible
    // column leaves the selection alone.
    if (column >= 0 && !DBGridMain->isColumnHidden(column) && dataSet_->recNo() > 0)
        DBGridMain->setCurrentIndex(DBGridMain->model()->index(dataSet_->recNo() - 1, column));
}

void TDictionaryView::EditSearchChange()
{
    guarded(QStringLiteral("EditSearchChange"),
            [this] { locate(EditSearch->text(), loCaseInsensitive | loPartialKey); });
}

void TDictionaryView::EditSubsChange()
{
    guarded(QStringLiteral("EditSubsChange"), [this] { locate(EditSubs->text(), loCaseInsensitive | loAnywhere); });
}

void TDictionaryView::aSaveExecute()
{
    guarded(QStringLiteral("aSaveExecute"), [this] {
        // Saving counts as a pick: ShowDictionary() then returns true in pick mode, unless a later
        // cancel clears the flag. In editing mode its result is false regardless.
        picked_ = true;
        if (!dataSet_)
            return;
        if (hasRecord()) {
            CheckEdit(*dataSet_);
            // Posts the row with its pending detail rows; an untouched row just leaves editing.
            dataSet_->checkBrowseMode();
        }
        // Written after checkBrowseMode(), so that the row still being edited is in the file.
        dictionaries_.SaveFile(*dataSet_, fileName_);
        // Last on purpose: an error in the steps above skips it, and a close box taken away stays
        // away.
        aShowMenuExecute();
    });
}

void TDictionaryView::aCancelExecute()
{
    guarded(QStringLiteral("aCancelExecute"), [this] {
        // Takes back a pick noted by an earlier save in the same showing.
        if (TDictionaryView::PickMode)
            picked_ = false;
        if (dataSet_ && dataSet_->isActive())
            dataSet_->cancelUpdates();
        if (dataSet_)
            dictionaries_.Post(*dataSet_);
        aShowMenuExecute();
        // Calls done() directly, past the reject() override. In editing mode cancelling leaves the
        // dialog open.
        if (TDictionaryView::PickMode)
            done(QDialog::Rejected);
    });
}

void TDictionaryView::DBGridMainDblClick()
{
    guarded(QStringLiteral("DBGridMainDblClick"), [this] {
        // In editing mode a double click does nothing, and an empty dictionary offers nothing to
        // pick.
        if (!TDictionaryView::PickMode || !hasRecord())
            return;
        picked_ = true;
        // Restored before accept(), so the dialog does not end in the state where closing is
        // refused.
        setCloseBox(true);
        accept();
    });
}
