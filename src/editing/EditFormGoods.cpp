/*
 * Shows the carnet's goods rows through a small set of reusable panels. The rows live in cdsD,
 * while the grid holds about as many panels as fit in view and binds them to the rows the scroll
 * bar exposes. One row is active, and its edits stay in the panel's controls until PanelGoodsExit
 * commits them, so stepping, adding, renumbering and resizing commit first. The grid's lock keeps
 * the scroll and focus events these operations cause from starting further work. Deleting or
 * renumbering queues a rebuild of the panels through the event loop.
 */
#include "editing/EditFormGoods.h"

#include "carnet/CommonCarnet.h"
#include "carnet/Dictionaries.h"
#include "carnet/FormUtils.h"
#include "carnet/GoodsNumbering.h"
#include "carnet/GuardedHandler.h"
#include "carnet/HelpLine.h"
#include "editing/CountryForm.h"
#include "editing/PhrasesView.h"
#include "globals/DataSetRoutines.h"
#include "platform/Dialogs.h"
#include "platform/DocumentFont.h"
#include "platform/Exception.h"
#include "platform/QueryParams.h"
#include "platform/RichEdit.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

TGoodsPage::TGoodsPage(TDictionaries &dictionaries, QWidget *parent) : QWidget(parent), dictionaries_(dictionaries)
{
    setObjectName(QStringLiteral("Panel1"));
    PanelForGoods = new QScrollArea(this);
    PanelForGoods->setObjectName(QStringLiteral("PanelForGoods"));
    // The content is sized by updateContentSize from the number of rows. If the scroll area
    // resized it to the viewport, the scroll range would no longer cover the rows that have no
    // panel.
    PanelForGoods->setWidgetResizable(false);
    // Always there, so the panels' width does not change with the number of rows.
    PanelForGoods->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    PanelForGoods->verticalScrollBar()->setObjectName(QStringLiteral("ScrollBarGoods"));
    // One step of the scroll bar moves a quarter of a panel, 20 pixels for a panel height of 80.
    PanelForGoods->verticalScrollBar()->setSingleStep(TOnceGoodsPanel::kHeight / 4);
    GoodsContent = new QWidget;
    GoodsContent->setObjectName(QStringLiteral("GoodsContent"));
    PanelForGoods->setWidget(GoodsContent);
    PanelForGoods->viewport()->installEventFilter(this);
    GoodsContent->installEventFilter(this);

    aAddGoods = MakeAction(this, "aAddGoods", QStringLiteral("Добавить"), QStringLiteral("Добавить товарную позицию"));
    aRecalculate = MakeAction(this, "aRecalculate", QStringLiteral("Перенумеровать"),
                              QStringLiteral("Пересчитать нумерацию товарных позиций"));
    connect(aAddGoods, &QAction::triggered, this, &TGoodsPage::aAddGoodsExecute);
    connect(aRecalculate, &QAction::triggered, this, &TGoodsPage::aRecalculateExecute);

    const auto button = [this](QAction *action, const char *name) {
        auto *b = new QPushButton(action->text(), this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(action->toolTip());
        connect(b, &QPushButton::clicked, action, &QAction::trigger);
        return b;
    };
    ButtonGoodsNew = button(aAddGoods, "ButtonGoodsNew");
    ButtonRecalculate = button(aRecalculate, "ButtonRecalculate");

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ButtonGoodsNew);
    buttons->addWidget(ButtonRecalculate);
    buttons->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(PanelForGoods, 1);
    layout->addLayout(buttons);

    connect(PanelForGoods->verticalScrollBar(), &QScrollBar::valueChanged, this, &TGoodsPage::ScrollBarGoodsScroll);
    // The signal covers the whole application, so focusChanged has to find out for itself whether
    // a widget belongs to a goods panel. The connection is kept so that the destructor can cut it.
    focusConnection_ = connect(qApp, &QApplication::focusChanged, this, &TGoodsPage::focusChanged);
    updateContentSize();
}

TGoodsPage::~TGoodsPage()
{
    // Has to come first. Freeing panels can move the focus, and the signal would then call into a
    // page that is already being destroyed.
    disconnect(focusConnection_);
    // The panels are Qt children of the content: free them while it still exists.
    FreeGrid();
}

bool TGoodsPage::guarded(const char *handler, const std::function<void()> &body)
{
    return Guarded(QStringLiteral("EditForm.TfEdit.") + QLatin1String(handler), body);
}

void TGoodsPage::MarkModified()
{
    // Values the program writes into the controls under a LoadScope arrive here as well, and they
    // must not count as changes by the user.
    if (Loading())
        return;
    modified_ = true;
    emit changed();
}

void TGoodsPage::liveCheck(TOnceGoodsPanel *panel)
{
    // As the user types, without writing the log on every key.
    const QString number = panel->f1Num->text();
    panel->fIndCount->setVisible(!GoodsCountMismatch(number, panel->f3Count->text()).isEmpty());
    // The row is found by its id because its position may have changed. The number being typed is
    // compared with the previous row as stored in cdsD, and the first row is compared with an
    // empty string. If the row is gone, the mark stays as it is.
    const int recNo = cdsD.RecNoOfId(panel->ShownRowId);
    if (recNo > 0)
        panel->SetNumberingMark(
            !GoodsNumberingMismatch(recNo > 1 ? cdsD.At(recNo - 1).f1Num : QString(), number).isEmpty());
}

// ---- loading

void TGoodsPage::LoadGoods(const QList<store::GoodsRow> &goods)
{
    guarded("TntFormShow", [this, &goods] {
        const bool hadGrid = GoodsGrid != nullptr;
        // The panels go before the rows are replaced, so none is left bound to a row that no
        // longer exists. They are built again only if there were some before; otherwise loading
        // leaves the page without a grid until CreateGrid is called.
        FreeGrid();
        LoadGoodsRows(cdsD, goods);
        updateContentSize();
        if (hadGrid)
            CreateGrid();
    });
}

void TGoodsPage::ClearGoods()
{
    const bool hadGrid = GoodsGrid != nullptr;
    FreeGrid();
    cdsD.Clear();
    updateContentSize();
    if (hadGrid)
        CreateGrid();
}

// ---- panels

int TGoodsPage::PanelsThatFit() const
{
    // For a height of 400 and panels of 80 this gives 398 / 80 + 2 = 6: one pixel of a row at the
    // top, four whole rows, and 79 pixels of a row at the bottom. Fewer panels would leave a gap
    // at some scroll positions.
    const int height = PanelForGoods->viewport()->height();
    // A row cut at the top and one cut at the bottom can be in view together.
    return height <= 0 ? 0 : (height - 2) / TOnceGoodsPanel::kHeight + 2;
}

void TGoodsPage::RowsInView(int &first, int &last) const
{
    const int count = cdsD.RecordCount();
    const int top = PanelForGoods->verticalScrollBar()->value();
    const int height = PanelForGoods->viewport()->height();
    // 0 and -1 form an empty range, so a caller's test for last >= first fails when there are no
    // rows or no height.
    first = 0;
    last = -1;
    if (count == 0 || height <= 0)
        return;
    // Row r (from 1) covers the pixels PanelTop(r) to PanelTop(r) + 79 of the content.
    first = std::clamp(top <= 0 ? 1 : (top - 1) / TOnceGoodsPanel::kHeight + 1, 1, count);
    // With top 100, height 400 and panels of 80, first is 99 / 80 + 1 = 2 and last is 498 / 80 + 1
    // = 7. Row 7 starts at pixel 481, just above the last visible pixel 499. With only five rows
    // the clamp brings last down to 5.
    last = std::clamp((top + height - 2) / TOnceGoodsPanel::kHeight + 1, first, count);
}

void TGoodsPage::updateContentSize()
{
    int width = PanelForGoods->viewport()->width();
    // The content never gets narrower than a panel's minimum width, so in a narrow window it
    // extends past the viewport and no panel is squeezed.
    if (GoodsGrid && GoodsGrid->Count() > 0)
        width = std::max(width, GoodsGrid->At(0)->minimumWidth() + 3);
    // Ten rows of 80 give 802 pixels: one free above the first panel, which starts at 1, and one
    // below the last.
    GoodsContent->resize(width, cdsD.RecordCount() * TOnceGoodsPanel::kHeight + 2);
}

void TGoodsPage::CreateGrid()
{
    guarded("TntFormShow", [this] {
        if (GoodsGrid)
            return;
        GoodsGrid = new TGoodsEditGrid(this);
        // Sized before the build because the rows in view depend on the scroll range, and again
        // after it because the minimum width can be read only once a panel exists.
        updateContentSize();
        if (!GoodsGrid->TryLock(true))
            return;
        GoodsGrid->Build();
        updateContentSize();
        afterBuild();
        GoodsGrid->TryLock(false);
    });
}

// Drops edits that have not been committed. A caller that wants to keep them has to call
// CommitActiveRow first.
void TGoodsPage::FreeGrid()
{
    if (!GoodsGrid)
        return;
    GoodsGrid->Busy = true; // no exit processing for panels that are going
    // The focus leaves the panels before they are deleted, so Qt does not have to pass it from one
    // dying control to the next. Busy is already set, so focusChanged ignores the move.
    if (QWidget *focus = QApplication::focusWidget(); focus && GoodsContent->isAncestorOf(focus))
        ButtonGoodsNew->setFocus();
    delete GoodsGrid;
    GoodsGrid = nullptr;
}

void TGoodsPage::afterBuild()
{
    // The last row in view becomes the active row.
    TOnceGoodsPanel *last = nullptr;
    for (int i = 0; i < GoodsGrid->Count(); ++i)
        if (!GoodsGrid->At(i)->isHidden() && GoodsGrid->At(i)->ShownRecNo > 0)
            last = GoodsGrid->At(i);
    if (!last)
        return;
    // The old panel is released before the new one is made current, which keeps at most one panel
    // active. The cursor of cdsD moves along, so the list's current row and the active panel
    // agree.
    if (TOnceGoodsPanel *active = GoodsGrid->ActivePanel())
        active->SetCurrent(false);
    cdsD.SetRecNo(last->ShownRecNo);
    last->SetCurrent(true);
}

void TGoodsPage::postRebuild()
{
    // Several requests before the event loop runs again end in a single rebuild. It is queued
    // because a panel's own handler may ask for it, as BtnDelClick does, and rebuilding at once
    // would free that panel while its handler is still running.
    if (rebuildPosted_)
        return;
    rebuildPosted_ = true;
    QMetaObject::invokeMethod(this, &TGoodsPage::GetMessageRebuildGoods, Qt::QueuedConnection);
}

void TGoodsPage::GetMessageRebuildGoods()
{
    // Cleared before the work, so a request made during the rebuild is queued anew and not lost.
    rebuildPosted_ = false;
    guarded("GetMessageRebuildGoods", [this] {
        if (!GoodsGrid)
            return;
        // The row is remembered by id because afterBuild moves the cursor to the last row in view.
        // ShowRecord below then returns to the remembered row, if it still exists.
        const quint64 current = cdsD.RecNo() > 0 ? cdsD.IdAt(cdsD.RecNo()) : 0;
        if (GoodsGrid->TryLock(true)) {
            if (QWidget *focus = QApplication::focusWidget(); focus && GoodsContent->isAncestorOf(focus))
                ButtonGoodsNew->setFocus();
            GoodsGrid->FreeAll();
            updateContentSize();
            GoodsGrid->Build();
            updateContentSize();
            afterBuild();
            GoodsGrid->TryLock(false);
        }
        const int recNo = cdsD.RecNoOfId(current);
        if (recNo > 0)
            ShowRecord(recNo);
    });
}

void TGoodsPage::PanelForGoodsResize()
{
    guarded("PanelForGoodsResize", [this] {
        updateContentSize();
        if (!GoodsGrid || !GoodsGrid->TryLock(true))
            return;
        // The edits exist only in the controls that FreeAll is about to delete, so they are
        // written to cdsD first. The panels are rebuilt because the number that fits depends on
        // the new height.
        CommitActiveRow();
        if (QWidget *focus = QApplication::focusWidget(); focus && GoodsContent->isAncestorOf(focus))
            ButtonGoodsNew->setFocus();
        GoodsGrid->FreeAll();
        GoodsGrid->Build();
        updateContentSize();
        afterBuild();
        GoodsGrid->TryLock(false);
    });
}

void TGoodsPage::ShowRecord(int recNo)
{
    guarded("ScrollBarGoodsScroll", [this, recNo] {
        if (!GoodsGrid || recNo < 1 || recNo > cdsD.RecordCount() || !GoodsGrid->TryLock(true))
            return;
        try {
            QScrollBar *bar = PanelForGoods->verticalScrollBar();
            const int height = PanelForGoods->viewport()->height();
            const int top = PanelTop(recNo);
            int value = bar->value();
            // Scrolls only as far as needed to show the whole row with a one-pixel margin. With
            // panels of 80 and a height of 400, row 10 starts at 721, so from position 0 the new
            // value is 721 + 81 - 400 = 402. Going up to row 2, which starts at 81, gives 80. A
            // row already in full view leaves the position alone.
            if (top - 1 < value)
                value = top - 1;
            else if (top + TOnceGoodsPanel::kHeight + 1 > value + height)
                value = top + TOnceGoodsPanel::kHeight + 1 - height;
            // Setting the value calls ScrollBarGoodsScroll, which finds the lock taken and
            // returns. That is why the panels are bound to the new rows explicitly on the next
            // line.
            bar->setValue(std::max(0, value));
            GoodsGrid->ShowRowsInView();
            TOnceGoodsPanel *target = GoodsGrid->PanelOfRecord(recNo);
            TOnceGoodsPanel *active = GoodsGrid->ActivePanel();
            // The previous row is only deactivated here, not committed. Callers with pending edits
            // run CommitActiveRow beforehand.
            if (target && target != active) {
                if (active)
                    active->SetCurrent(false);
                cdsD.SetRecNo(recNo);
                target->SetCurrent(true);
            }
        } catch (...) {
            // The lock is given back before the exception travels on to guarded. A grid left
            // locked would ignore later scrolling and focus changes.
            GoodsGrid->TryLock(false);
            throw;
        }
        GoodsGrid->TryLock(false);
    });
}

void TGoodsPage::ScrollBarGoodsScroll(int)
{
    guarded("ScrollBarGoodsScroll", [this] {
        if (!GoodsGrid || !GoodsGrid->TryLock(true))
            return;
        try {
            int first = 0;
            int last = -1;
            RowsInView(first, last);
            TOnceGoodsPanel *active = GoodsGrid->ActivePanel();
            // Read before the commit and the rebinding, because the choice of the nearest row
            // further down depends on where the cursor was when scrolling began.
            const int current = cdsD.RecNo();
            const bool leaves = active && (current < first || current > last);
            if (leaves) {
                // The active row leaves the view: commit it and take the nearest row in view.
                PanelGoodsExit(active);
                active->SetCurrent(false);
            }
            GoodsGrid->ShowRowsInView();
            if ((leaves || !GoodsGrid->ActivePanel()) && last >= first) {
                // If row 1 was active and rows 2 to 7 are now in view, row 2 takes over; if row 9
                // was active, row 7 does.
                const int target = current < first ? first : last;
                if (TOnceGoodsPanel *panel = GoodsGrid->PanelOfRecord(target)) {
                    cdsD.SetRecNo(target);
                    panel->SetCurrent(true);
                }
            }
        } catch (...) {
            GoodsGrid->TryLock(false);
            throw;
        }
        GoodsGrid->TryLock(false);
    });
}

void TGoodsPage::GetMessageGoBaseEDITG(int wParam)
{
    guarded("GetMessageGoBaseEDITG", [this, wParam] {
        // 1 steps to the previous row and 2 to the next; other values do nothing. A step beyond
        // either end of the list is ignored as well.
        const int d = wParam == 1 ? -1 : wParam == 2 ? 1 : 0;
        if (!GoodsGrid || GoodsGrid->IsBusy() || d == 0)
            return;
        const int target = cdsD.RecNo() + d;
        if (target < 1 || target > cdsD.RecordCount())
            return;
        CommitActiveRow();
        // Takes the focus out of the panel, since scrolling may bind that panel to another row and
        // the user would then be typing into the wrong one.
        ButtonGoodsNew->setFocus();
        ShowRecord(target);
    });
}

void TGoodsPage::MouseWheel(int delta)
{
    // Each wheel event moves one row, whatever the size of its delta, and a delta of 0 counts as
    // downwards. The step is queued so that the wheel event is finished before panels are rebound.
    const int wParam = delta <= 0 ? 2 : 1;
    QMetaObject::invokeMethod(this, [this, wParam] { GetMessageGoBaseEDITG(wParam); }, Qt::QueuedConnection);
}

bool TGoodsPage::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel:
        if (GoodsGrid) {
            MouseWheel(static_cast<QWheelEvent *>(event)->angleDelta().y());
            // Consuming the event keeps the scroll area from also scrolling by pixels, which would
            // add to the row step.
            return true;
        }
        break;
    case QEvent::Resize:
        // Only the viewport counts. updateContentSize resizes GoodsContent itself, and reacting to
        // that would start a rebuild from within a rebuild.
        if (watched == PanelForGoods->viewport())
            PanelForGoodsResize();
        break;
    case QEvent::FocusIn:
        if (auto *rich = qobject_cast<platform::RichEdit *>(watched); rich && !Loading())
            emit richSelectionChanged(rich);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

TOnceGoodsPanel *TGoodsPage::panelOf(QWidget *widget) const
{
    // Climbs from any control to the direct child of GoodsContent that contains it. The result is
    // null for widgets outside the content and for a panel that is no longer in the grid.
    for (QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->parentWidget() == GoodsContent) {
            auto *panel = qobject_cast<TOnceGoodsPanel *>(w);
            return panel && GoodsGrid && GoodsGrid->GetNumAtPoint(panel) >= 0 ? panel : nullptr;
        }
    }
    return nullptr;
}

void TGoodsPage::focusChanged(QWidget *old, QWidget *now)
{
    if (!GoodsGrid || GoodsGrid->IsBusy())
        return;
    // Moving between the fields of one panel gives the same panel twice, and nothing happens.
    // Between two panels the exit runs before the enter, so the old row is committed while its
    // panel is still the active one.
    TOnceGoodsPanel *from = old ? panelOf(old) : nullptr;
    TOnceGoodsPanel *to = now ? panelOf(now) : nullptr;
    // Focus going to another window (a dialog, another program) does not leave the row.
    if (from && from != to && now && now->window() == from->window())
        PanelGoodsExit(from);
    if (to && to != from)
        PanelGoodsEnter(to);
}

// ---- row operations

void TGoodsPage::CommitActiveRow()
{
    if (GoodsGrid)
        if (TOnceGoodsPanel *active = GoodsGrid->ActivePanel())
            PanelGoodsExit(active);
}

void TGoodsPage::PanelGoodsEnter(TOnceGoodsPanel *panel)
{
    guarded("PanelGoodsEnter", [this, panel] {
        if (GoodsGrid && !GoodsGrid->IsBusy())
            GoodsGrid->ChangeActivePanel(panel);
    });
}

void TGoodsPage::PanelGoodsExit(TOnceGoodsPanel *panel)
{
    if (!panel || !panel->ActiveRow || !GoodsGrid)
        return;
    // The row the panel shows, wherever the rows' order has moved it.
    const int recNo = cdsD.RecNoOfId(panel->ShownRowId);
    // The row was deleted, so there is nothing to write to. BtnDelClick sets the id to 0 for this
    // purpose.
    if (recNo == 0)
        return;
    try {
        // CommitGoodsEdits is given the list and the edits but no row number, so the cursor has to
        // stand on the panel's row first.
        cdsD.SetRecNo(recNo);
        const TGoodsCommit result = CommitGoodsEdits(cdsD, panel->Edits());
        {
            // The commit may return the texts in another form than they were typed. Writing them
            // back under the scope keeps MarkModified from treating them as input by the user; the
            // braces end the scope right after the four fields.
            const LoadScope loading(this);
            panel->f1Num->setText(result.number);
            panel->f3Count->setText(result.count);
            panel->f4Weight->setText(result.weight);
            panel->f5Value->setText(result.value);
        }
        GoodsGrid->CurrentRecNo = cdsD.RecNo();
        if (!result.helpLine.isEmpty())
            SetHelpLine(result.helpLine);
        if (result.needRebuild) {
            GoodsGrid->NeedRebuild = true;
            postRebuild();
        }
    } catch (const std::exception &e) {
        const QString message = platform::errorMessage(e);
        WriteErrorEvent(QStringLiteral("EditForm.TfEdit.PanelGoodsExit"), message);
        SetHelpLine(message);
        // A row that could not be committed stays in the list under the key kGoodsBadKey, so it
        // remains visible after the rebuild. This write has its own guard because it can fail too.
        // No std::exception from the commit leaves the method, so a caller such as
        // aAddGoodsExecute carries on.
        Guarded(QStringLiteral("EditForm.TfEdit.PanelGoodsExit"), [this] {
            TGoodsRow row = cdsD.Current();
            row.Intf1Num = kGoodsBadKey;
            row.f1Num = QString::number(kGoodsBadKey);
            cdsD.SetCurrent(row);
        });
        GoodsGrid->NeedRebuild = true;
        postRebuild();
    }
}

void TGoodsPage::aAddGoodsExecute()
{
    guarded("aAddGoodsExecute", [this] {
        // The new row becomes the current one, so pending edits of the old row have to be written
        // before it is added.
        CommitActiveRow();
        AddGoodsRow(cdsD, CarnetId);
        // A new row is a change of the carnet: leaving without saving must ask.
        MarkModified();
        // The scroll range has to include the new row before ShowRecord can scroll to it.
        updateContentSize();
        if (!GoodsGrid)
            return;
        const int recNo = cdsD.RecNo();
        if (TOnceGoodsPanel *active = GoodsGrid->ActivePanel())
            active->SetCurrent(false);
        // A panel is added only until the view is full. If six fit, the seventh row gets none of
        // its own and is shown by rebinding existing panels. With two panels of 80 present, the
        // third is placed at 161.
        if (GoodsGrid->Count() < PanelsThatFit()) {
            const int count = GoodsGrid->Count();
            GoodsGrid->Add(new TOnceGoodsPanel(this, TOnceGoodsPanel::NameOf(count + 1),
                                               count * TOnceGoodsPanel::kHeight + 1));
            updateContentSize();
        }
        ShowRecord(recNo);
    });
}

void TGoodsPage::aRecalculateExecute()
{
    guarded("aRecalculateExecute", [this] {
        // The renumbering works on the rows of cdsD, so a number still being edited has to be
        // stored there first.
        CommitActiveRow();
        try {
            RenumberGoods(cdsD);
        } catch (const std::exception &e) {
            WriteErrorEvent(QStringLiteral("EditForm.TfEdit.aRecalculateExecute"), platform::errorMessage(e));
            SetHelpLine(QStringLiteral("Сбой в программе. Смотри Event Log."));
        }
        // Rows renumbered before a failure keep their numbers, so the panels show them either way.
        MarkModified();
        if (GoodsGrid)
            GoodsGrid->NeedRebuild = true;
        postRebuild();
    });
}

void TGoodsPage::BtnDelClick(TOnceGoodsPanel *panel)
{
    guarded("BtnDelClick", [this, panel] {
        if (!panel || !panel->ActiveRow)
            return;
        const int recNo = cdsD.RecNoOfId(panel->ShownRowId);
        if (recNo == 0)
            return;
        // The row's pending edits are not committed, as they go with it. The panel stays on screen
        // until the queued rebuild replaces it.
        cdsD.SetRecNo(recNo);
        cdsD.DeleteCurrent();
        panel->ShownRowId = 0; // nothing left to commit
        MarkModified();
        updateContentSize();
        postRebuild();
    });
}

void TGoodsPage::BtnSelClick(TOnceGoodsPanel *panel)
{
    guarded("BtnSelClick", [this, panel] {
        if (!panel || !panel->ActiveRow)
            return;
        TDictionaryView::PickMode = true;
        TfUse::PhrasePart = 1;
        // The picker is modal and runs its own event loop, in which a queued rebuild can free the
        // panel or bind it to another row. The guarded pointer and the row id together let
        // setPickedDescription notice both cases.
        const QPointer<TOnceGoodsPanel> target(panel);
        const quint64 rowId = panel->ShownRowId;
        TfUse::PhraseTarget = panel->rcf2Goods;
        QByteArray phrase;
        if (!TfUse::Pick(dictionaries_, 1, CarnetLanguage, this, &phrase))
            return;
        setPickedDescription(target, rowId, phrase);
    });
}

void TGoodsPage::setPickedDescription(const QPointer<TOnceGoodsPanel> &panel, quint64 rowId, const QByteArray &rtf)
{
    // If the panel still shows the row, the phrase goes into its editor and reaches cdsD with the
    // next commit. If the row has been deleted meanwhile, neither branch applies and the phrase is
    // dropped.
    if (panel && panel->ShownRowId == rowId) {
        panel->rcf2Goods->loadFrom(rtf);
    } else if (const int recNo = cdsD.RecNoOfId(rowId)) {
        // The panel was rebuilt meanwhile: the phrase goes straight into its row.
        TGoodsRow row = cdsD.At(recNo);
        row.rcf2Goods = rtf;
        cdsD.SetAt(recNo, row);
        postRebuild();
    }
    MarkModified();
}

void TGoodsPage::BtnAddClick(TOnceGoodsPanel *panel)
{
    guarded("BtnAddClick", [this, panel] {
        if (!panel)
            return;
        const QPointer<TOnceGoodsPanel> source(panel);
        const QString text = panel->rcf2Goods->plainText();
        platform::ClientDataSet &use = dictionaries_.cdsUse;
        if (use.isActive() && LocateByKey(use, QStringLiteral("wsName"), text, loCaseInsensitive))
            platform::showMessage(platform::MsgKind::Warning,
                                  QStringLiteral("Справочник уже содержит похожие данные.\r\n\r\n")
                                      + use.value(QStringLiteral("wsName")).toString(),
                                  platform::mbYes);
        if (platform::showMessage(platform::MsgKind::Confirmation, QStringLiteral("Добавить товар в справочник?"),
                                  platform::mbYes | platform::mbNo)
            != platform::mbYes)
            return;
        // The panel may have been freed while the messages were open. Its text can then no longer
        // be read, so nothing is added.
        if (!use.isActive() || !source)
            return;
        use.append();
        use.setValue(QStringLiteral("part"), 1);
        use.setValue(QStringLiteral("LangId"), CarnetLanguage);
        use.setValue(QStringLiteral("rcName"), QVariant());
        use.setValue(QStringLiteral("wsName"), QVariant());
        ControlToField(*source->rcf2Goods, use.field(QStringLiteral("rcName")));
        if (use.isModified())
            use.post();
        use.mergeChangeLog();
    });
}

void TGoodsPage::BtnSelCountryClick(TOnceGoodsPanel *panel)
{
    guarded("BtnSelCountryClick", [this, panel] {
        if (!panel || !panel->ActiveRow)
            return;
        const QPointer<TOnceGoodsPanel> target(panel);
        const quint64 rowId = panel->ShownRowId;
        TDictionaryView::PickMode = true;
        TfCountry::CountryPicked = false;
        TfCountry::CountryTarget = panel->f6Country;
        {
            // The inner block destroys the picker before PickMode is switched off, so the mode
            // holds for the picker's whole lifetime.
            TfCountry picker(dictionaries_, this);
            platform::dialogs().exec(&picker);
        }
        TDictionaryView::PickMode = false;
        if (!TfCountry::CountryPicked)
            return;
        // The picker hands over its choice as the current row of cdsCountry, so the code is read
        // from there, cut to the length a goods row allows.
        const QString code = dictionaries_.cdsCountry.value(QStringLiteral("code")).toString().left(kGoodsCountryLength);
        // The code goes into the row at once and, below, into the panel if that still shows the
        // row. Both have to agree, since a later commit starts from the panel's edits.
        if (const int recNo = cdsD.RecNoOfId(rowId)) {
            TGoodsRow row = cdsD.At(recNo);
            row.f6Country = code;
            cdsD.SetAt(recNo, row);
        }
        if (target && target->ShownRowId == rowId)
            target->f6Country->setText(code);
        MarkModified();
    });
}

// ---- the save

TGoodsCheck TGoodsPage::CheckGoods() const
{
    // Checks the rows in cdsD and not the controls, so the active row has to be committed before
    // the call or its latest edits are not covered.
    return CheckGoodsForSave(cdsD, CountryCodes(dictionaries_.cdsCountry));
}
