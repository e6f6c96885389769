/*
 * Serves a long list of goods rows with a small pool of panels. Build creates no more than fit the
 * page, and ShowRowsInView deals them out to the records in view, reusing those whose row has
 * scrolled away. Panels remember a row's id as well as its record number, since rows can change
 * places.
 */
#include "editing/GoodsEditGrid.h"

#include "carnet/GuardedHandler.h"
#include "editing/EditFormGoods.h"

#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

// A plain flag, not a count: one release frees it whoever took it, so only a caller that got true
// should release.
bool TGoodsEditGrid::TryLock(bool on)
{
    if (on) {
        if (Busy)
            return false;
        Busy = true;
        return true;
    }
    Busy = false;
    return true;
}

void TGoodsEditGrid::Build()
{
    Guarded(QStringLiteral("EditForm.TGoodsEditGrid.Build"), [&] {
        const int count = std::min(page_->cdsD.RecordCount(), page_->PanelsThatFit());
        for (int i = 0; i < count; ++i)
            Add(new TOnceGoodsPanel(page_, TOnceGoodsPanel::NameOf(i), i * TOnceGoodsPanel::kHeight + 1));
        ShowRowsInView();
        NeedRebuild = false;
    });
}

TOnceGoodsPanel *TGoodsEditGrid::ActivePanel() const
{
    for (int i = 0; i < Count(); ++i)
        if (At(i)->ActiveRow)
            return At(i);
    return nullptr;
}

TOnceGoodsPanel *TGoodsEditGrid::PanelOfRecord(int recNo) const
{
    if (recNo < 1)
        return nullptr;
    for (int i = 0; i < Count(); ++i)
        if (At(i)->ShownRecNo == recNo && !At(i)->isHidden())
            return At(i);
    return nullptr;
}

void TGoodsEditGrid::ChangeActivePanel(TOnceGoodsPanel *panel)
{
    if (!panel || panel->ActiveRow)
        return;
    // The id finds the row even if it has moved since the panel was loaded; 0 means it is gone,
    // and the active panel then stays.
    const int recNo = page_->cdsD.RecNoOfId(panel->ShownRowId);
    if (recNo == 0)
        return;
    if (TOnceGoodsPanel *active = ActivePanel())
        active->SetCurrent(false);
    page_->cdsD.SetRecNo(recNo);
    panel->SetCurrent(true);
}

void TGoodsEditGrid::ShowRowsInView()
{
    int first = 0;
    int last = -1;
    page_->RowsInView(first, last);
    const TGoodsRows &rows = page_->cdsD;

    // Panels whose row is still in view at the same place stay as they are.
    QList<TOnceGoodsPanel *> spare;
    QSet<int> shown;
    for (int i = 0; i < Count(); ++i) {
        TOnceGoodsPanel *panel = At(i);
        const int recNo = panel->ShownRecNo;
        // If rows 3 to 7 were shown and 5 to 9 are now in view, panels 5, 6 and 7 stay while those
        // of 3 and 4 are reloaded with 8 and 9. The id test rejects a panel whose record number
        // now belongs to another row.
        const bool keep = !panel->isHidden() && recNo >= first && recNo <= last
                          && rows.RecNoOfId(panel->ShownRowId) == recNo && !shown.contains(recNo);
        if (keep)
            shown.insert(recNo);
        else
            spare.append(panel);
    }
    for (int recNo = first; recNo <= last && !spare.isEmpty(); ++recNo) {
        if (shown.contains(recNo))
            continue;
        TOnceGoodsPanel *panel = spare.takeFirst();
        panel->SetCurrent(false);
        panel->LoadCurrentRecord(recNo);
    }
    for (TOnceGoodsPanel *panel : spare) {
        panel->SetCurrent(false);
        panel->hide();
        panel->ShownRecNo = 0;
        panel->ShownRowId = 0;
    }
    // Display order: shown panels from the top, spare ones after them.
    std::stable_sort(items_.begin(), items_.end(), [](void *a, void *b) {
        // Reuse breaks the display order; unused panels have record number 0, which counts as
        // INT_MAX to put them last.
        const int ra = static_cast<TOnceGoodsPanel *>(a)->ShownRecNo;
        const int rb = static_cast<TOnceGoodsPanel *>(b)->ShownRecNo;
        return (ra == 0 ? INT_MAX : ra) < (rb == 0 ? INT_MAX : rb);
    });
}
