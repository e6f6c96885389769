#pragma once
// The goods page of the carnet editor: the carnet's general list as a column of 80-pixel panels,
// one TOnceGoodsPanel per row, with "Добавить" and "Перенумеровать" below. The rows live in the
// local list cdsD (GoodsRows.h) while the editor is open; the editor loads them at show, runs
// CheckGoods and takes GoodsToSave in its save and frees the panels at hide.
//
// Only the rows in view have panels: the goods area is a scroll area whose content is as high as
// all rows together, and scrolling moves and reloads the few panels there are, so a list of
// thousands of rows costs no more widgets than a short one. One panel is the active row; its
// edits are committed into the row when the focus leaves it (PanelGoodsExit).
//
// Handlers catch their own errors and log them under "EditForm.TfEdit.<handler>" (the page is part
// of the editor's unit), the panels' and grid's under their own class names.
#include "editing/GoodsEditGrid.h"
#include "editing/GoodsRows.h"
#include "globals/ObjectList.h"
#include "editing/OnceGoodsPanel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QAction;
class TDictionaries;
class QPushButton;
class QScrollArea;

namespace platform {
class RichEdit;
}

// The goods page's body for the editor: the goods area, "Добавить" and "Перенумеровать".
class TGoodsPage : public QWidget
{
    Q_OBJECT
public:
    explicit TGoodsPage(TDictionaries &dictionaries, QWidget *parent = nullptr);
    ~TGoodsPage() override;

    // ---- data
    TGoodsRows cdsD;
    // The carnet's language (1033, 1036) for the goods phrases and its id for new rows; the editor
    // sets them at show.
    int CarnetLanguage = 1033;
    qint32 CarnetId = 0;

    // Loading at show: empties cdsD and copies the carnet's goods rows; stands on the first row.
    // Errors are logged and leave what was loaded.
    void LoadGoods(const QList<store::GoodsRow> &goods);
    // Empties cdsD (a new carnet) and the panels.
    void ClearGoods();

    // ---- panels: the editor creates them at show and frees them at hide
    TGoodsEditGrid *GoodsGrid = nullptr;
    // Creates the grid (unless it exists), builds the panels and makes the last one active.
    void CreateGrid();
    void FreeGrid();

    // ---- the page's operations
    // Commits the panel's edits into cdsD (only for the active panel); the save calls
    // CommitActiveRow first.
    void PanelGoodsExit(TOnceGoodsPanel *panel);
    void CommitActiveRow();
    void PanelGoodsEnter(TOnceGoodsPanel *panel);
    void aAddGoodsExecute();
    void aRecalculateExecute();
    void BtnSelClick(TOnceGoodsPanel *panel);
    void BtnAddClick(TOnceGoodsPanel *panel);
    void BtnSelCountryClick(TOnceGoodsPanel *panel);
    void BtnDelClick(TOnceGoodsPanel *panel);
    // Rebuilds the panels and brings the current row back into view (queued after changes of the
    // rows' order or texts).
    void GetMessageRebuildGoods();
    // One row up (1) or down (2), scrolling at the edges of the view.
    void GetMessageGoBaseEDITG(int wParam);
    // A wheel turn over the goods (delta <= 0: toward the user, one row down).
    void MouseWheel(int delta);
    void PanelForGoodsResize();
    // The goods area was scrolled to the pixel position.
    void ScrollBarGoodsScroll(int position);
    // Makes the record the active row, scrolling it into view.
    void ShowRecord(int recNo);

    // ---- the save
    // The goods check (blocking lines for empty descriptions, warnings for numbering, count and
    // country) against the country dictionary the page was handed.
    TGoodsCheck CheckGoods() const;
    // The rows as the carnet of that id saves them.
    QList<store::GoodsRow> GoodsToSave(qint32 carnetId) const { return GoodsRowsToSave(cdsD, carnetId); }
    // Sumf3Count and Sumf5Value.
    qint64 SumCount() const { return cdsD.SumCount(); }
    double SumValue() const { return cdsD.SumValue(); }

    // Set by any change of the goods the user makes (edits, add, delete, phrase, country,
    // renumbering); the editor clears it when it loads or saves.
    bool IsModified() const { return modified_; }
    void SetModified(bool modified) { modified_ = modified; }

    // ---- widgets
    QScrollArea *PanelForGoods = nullptr;
    QWidget *GoodsContent = nullptr; // as high as all rows; the panels stand on it
    QPushButton *ButtonGoodsNew = nullptr;
    QPushButton *ButtonRecalculate = nullptr;
    QAction *aAddGoods = nullptr;
    QAction *aRecalculate = nullptr;

    // Panels that fit the goods area (rows partly in view included).
    int PanelsThatFit() const;
    // The first and last record numbers in view (0, -1 without rows).
    void RowsInView(int &first, int &last) const;
    // The top of a record's panel on the content.
    static int PanelTop(int recNo) { return (recNo - 1) * TOnceGoodsPanel::kHeight + 1; }

    // Called by the panels' change handlers.
    void MarkModified();
    // True while rows are being shown: the edits' change signals are then no user changes.
    bool Loading() const { return loading_ > 0; }
    struct LoadScope
    {
        explicit LoadScope(TGoodsPage *page) : page_(page) { ++page_->loading_; }
        ~LoadScope() { --page_->loading_; }
        LoadScope(const LoadScope &) = delete;
        LoadScope &operator=(const LoadScope &) = delete;
        TGoodsPage *page_;
    };

signals:
    // The user changed the goods (also sent again when already modified).
    void changed();
    // A row's description got the focus or its selection changed (the editor's format bar).
    void richSelectionChanged(platform::RichEdit *edit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TOnceGoodsPanel;
    friend class TGoodsEditGrid;
    void postRebuild();
    void afterBuild();
    void updateContentSize();
    void focusChanged(QWidget *old, QWidget *now);
    // The count and numbering markers while the user types (the log is written at loading only).
    void liveCheck(TOnceGoodsPanel *panel);
    // A picked goods phrase into the panel, or into its row when the panel was rebuilt meanwhile.
    void setPickedDescription(const QPointer<TOnceGoodsPanel> &panel, quint64 rowId, const QByteArray &rtf);
    TOnceGoodsPanel *panelOf(QWidget *widget) const;
    // Runs body, logging a failure under "EditForm.TfEdit." + handler; false after a failure.
    bool guarded(const char *handler, const std::function<void()> &body);

    // The application outlives the page: dropped first thing in the destructor, before the
    // children go and move the focus while only the QWidget part is left.
    QMetaObject::Connection focusConnection_;
    // The phrases and countries the pickers show, the country codes the save checks.
    TDictionaries &dictionaries_;
    bool modified_ = false;
    int loading_ = 0;
    bool rebuildPosted_ = false;
};
