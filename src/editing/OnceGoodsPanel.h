#pragma once
// One goods row of the editor's goods page on screen: number, description, count, weight, value
// and country with their markers. Its failures are logged under "EditForm.TOnceGoodsPanel.*".
#include "editing/GoodsRows.h"

#include <QFrame>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TGoodsPage;

namespace platform {
class RichEdit;
}

// One row on screen. Its children are named after the panel ("OnceGoodsPanel3f1Num", ...).
class TOnceGoodsPanel : public QFrame
{
    Q_OBJECT
public:
    static constexpr int kHeight = 80;
    // The object name of the panel made at that place ("OnceGoodsPanel3").
    static QString NameOf(int index);

    // Builds the panel and its children on the goods area's content at the given top, inactive,
    // markers hidden, visible.
    TOnceGoodsPanel(TGoodsPage *page, const QString &name, int top);
    ~TOnceGoodsPanel() override;

    // Shows the row of the record number (1-based) of cdsD, with its count and numbering markers.
    void LoadCurrentRecord(int recNo);
    // Shows or hides the count marker from the number and count edits.
    void IndicateErrorCount();
    // Makes the panel the active row or not (only when the state changes).
    void SetCurrent(bool active);
    void SetNumberingMark(bool visible);
    // The typed texts of the panel.
    TGoodsEdits Edits() const;

    bool ActiveRow = false;
    int ShownRecNo = 0;     // the record number the panel shows
    quint64 ShownRowId = 0; // and that row's identity in cdsD (record numbers shift on reordering)

    QLabel *LabelNum = nullptr;
    QLineEdit *f1Num = nullptr;
    QFrame *fIndRec = nullptr;
    QLabel *RecNo = nullptr;
    QLabel *LabelGoods = nullptr;
    platform::RichEdit *rcf2Goods = nullptr;
    QToolButton *BtnSel = nullptr;
    QToolButton *BtnAdd = nullptr;
    QLabel *LabelCount = nullptr;
    QLineEdit *f3Count = nullptr;
    QFrame *fIndCount = nullptr;
    QLabel *LabelWeight = nullptr;
    QLineEdit *f4Weight = nullptr;
    QLabel *LabelValue = nullptr;
    QLineEdit *f5Value = nullptr;
    QLabel *LabelCountry = nullptr;
    QLabel *f6Country = nullptr;
    QToolButton *Bottom = nullptr;
    QPushButton *BtnDel = nullptr;

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void layoutChildren();
    TGoodsPage *page_;
};
