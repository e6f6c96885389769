#pragma once
// The goods page's panels: only the rows in view have one, moved and reloaded as the view
// scrolls. Its failures are logged under "EditForm.TGoodsEditGrid.*".
#include "editing/OnceGoodsPanel.h"
#include "globals/ObjectList.h"

class TGoodsPage;

// The panels in display order (an owning list: FreeAll before the goods area goes) and the
// windowing state.
class TGoodsEditGrid : public TqvObjectCollect<TOnceGoodsPanel>
{
public:
    explicit TGoodsEditGrid(TGoodsPage *page) : page_(page) {}

    int CurrentRecNo = 0;     // record number of the active row; 0 at creation
    bool Busy = false;        // build or reload in progress
    bool NeedRebuild = false; // the panels no longer show the rows' order or texts

    // Takes the lock (false when already held) or releases it.
    bool TryLock(bool on);
    bool IsBusy() const { return Busy; }

    // Creates panels "OnceGoodsPanel0", ... for the rows in view and loads them, all inactive.
    void Build();
    // Makes the panel the active row, moving cdsD to its row.
    void ChangeActivePanel(TOnceGoodsPanel *panel);

    TOnceGoodsPanel *ActivePanel() const;
    // The panel showing the record number, or nullptr.
    TOnceGoodsPanel *PanelOfRecord(int recNo) const;
    // Moves and reloads the panels to show the rows in view, keeping the panels whose row stays in
    // view; panels with no row left are hidden.
    void ShowRowsInView();

private:
    TGoodsPage *page_;
};
