/*
 * Builds one goods row as a hand-laid-out panel and moves data between its edits and the page's
 * cdsD. LoadCurrentRecord fills the edits from a record under a load scope, and Edits() gives the
 * typed texts back to the page. User input goes the other way: typing marks the carnet modified
 * and has the page check the row, while button clicks are queued to page handlers. The page is
 * shared and must outlive the panel, which is a child of the page's content widget. SetCurrent
 * decides which row has live buttons, so cdsD has to stand on that row before it is called.
 */
#include "editing/OnceGoodsPanel.h"

#include "editing/EditFormGoods.h"

#include "carnet/CommonCarnet.h"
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

namespace {

// Background of the active row; an inactive row takes the Button colour of its own palette.
const QColor kActiveColour(0xC0, 0xDC, 0xC0);
const QColor kMaroon(128, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
// Shared by the line edits and the country label, so that they line up in one band.
constexpr int kEditHeight = 22;

// Changes one palette role and leaves the others as they were. The colour is set for all colour
// groups, so a disabled button keeps its red or maroon caption too.
void setColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

// Makes a small red bar, hidden until a check fails. Without autoFillBackground a plain child
// frame would not paint its Window colour and the bar would stay invisible.
QFrame *marker(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setAutoFillBackground(true);
    setColour(frame, QPalette::Window, kRed);
    frame->resize(20, 8);
    frame->hide();
    return frame;
}

// The button starts disabled, which matches ActiveRow being false; SetCurrent enables it when the
// row becomes active.
QToolButton *redButton(QWidget *parent, const QString &caption, const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setText(caption);
    button->setToolTip(hint);
    button->setAutoRaise(true);
    // Like the row's other small buttons, outside the Tab order: Tab goes from field to field.
    button->setFocusPolicy(Qt::NoFocus);
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
    setColour(button, QPalette::ButtonText, kRed);
    button->setEnabled(false);
    return button;
}

} // namespace

QString TOnceGoodsPanel::NameOf(int index)
{
    return QStringLiteral("OnceGoodsPanel") + QString::number(index);
}

// The page must already have GoodsContent, which becomes the Qt parent and so deletes the panel,
// and PanelForGoods, whose viewport gives the width.
TOnceGoodsPanel::TOnceGoodsPanel(TGoodsPage *page, const QString &name, int top)
    : QFrame(page->GoodsContent), page_(page)
{
    Guarded(QStringLiteral("EditForm.TOnceGoodsPanel.Create"), [&] {
        setObjectName(name);
        setFrameShape(QFrame::Panel);
        setFrameShadow(QFrame::Raised);
        setAutoFillBackground(true);
        setColour(this, QPalette::Window, palette().color(QPalette::Button));

        const auto label = [this](const QString &caption) {
            auto *l = new QLabel(caption, this);
            setColour(l, QPalette::WindowText, kMaroon);
            return l;
        };
        const auto named = [&name](QWidget *w, const char *suffix) { w->setObjectName(name + QLatin1String(suffix)); };

        LabelNum = label(QStringLiteral("Номер"));
        f1Num = new QLineEdit(this);
        f1Num->setMaxLength(kGoodsNumberLength);
        named(f1Num, "f1Num");
        fIndRec = marker(this);
        named(fIndRec, "fIndRec");
        RecNo = new QLabel(this);
        setColour(RecNo, QPalette::WindowText, kGreen);
        named(RecNo, "RecNo");
        LabelGoods = label(QStringLiteral("Описание товара"));
        rcf2Goods = new platform::RichEdit(this);
        // The family and size the goods rows print in.
        QFont printed(platform::kDocumentFontFamily);
        printed.setPointSizeF(platform::kRichTextPointSize);
        rcf2Goods->setFont(printed);
        rcf2Goods->document()->setDefaultFont(printed);
        rcf2Goods->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Tab moves on to the count, as in the row's other fields.
        rcf2Goods->setTabChangesFocus(true);
        named(rcf2Goods, "rcf2Goods");
        BtnSel = redButton(this, QStringLiteral("..."), QStringLiteral("Выбирает товар из справочника"));
        named(BtnSel, "BtnSel");
        BtnAdd = redButton(this, QStringLiteral("+"), QStringLiteral("Добавляет товар в справочник"));
        named(BtnAdd, "BtnAdd");
        LabelCount = label(QStringLiteral("Количество"));
        f3Count = new QLineEdit(this);
        named(f3Count, "f3Count");
        fIndCount = marker(this);
        named(fIndCount, "fIndCount");
        LabelWeight = label(QStringLiteral("Вес"));
        f4Weight = new QLineEdit(this);
        named(f4Weight, "f4Weight");
        LabelValue = label(QStringLiteral("Стоимость"));
        f5Value = new QLineEdit(this);
        named(f5Value, "f5Value");
        LabelCountry = label(QStringLiteral("Страна"));
        f6Country = new QLabel(this);
        named(f6Country, "f6Country");
        Bottom = redButton(this, QStringLiteral("..."), QStringLiteral("Выбирает код страны из справочника"));
        named(Bottom, "Bottom");
        BtnDel = new QPushButton(QStringLiteral("Удалить"), this);
        BtnDel->setToolTip(QStringLiteral("Удаляет товарную позицию"));
        setColour(BtnDel, QPalette::ButtonText, kMaroon);
        BtnDel->setEnabled(false);
        named(BtnDel, "BtnDel");

        // The layout comes first because it sets the minimum width used in the next line. With a
        // viewport of 900 the panel is 897 wide, unless its children need more.
        layoutChildren();
        setGeometry(1, top, std::max(page->PanelForGoods->viewport()->width() - 3, minimumWidth()), kHeight);

        // Typing marks the carnet changed and checks the row as it stands.
        for (QLineEdit *edit : {f1Num, f3Count, f4Weight, f5Value})
            connect(edit, &QLineEdit::textEdited, this, [this] {
                page_->MarkModified();
                page_->liveCheck(this);
            });
        // textChanged also fires when the program loads the text, so without the Loading() test
        // merely showing a record would mark the carnet as changed.
        connect(rcf2Goods, &QTextEdit::textChanged, this, [this] {
            if (!page_->Loading())
                page_->MarkModified();
        });
        // Moving the caret without selecting anything counts as well, so the same lambda serves
        // both signals below. It is silent during a load for the same reason as above.
        const auto selection = [this] {
            if (!page_->Loading())
                emit page_->richSelectionChanged(rcf2Goods);
        };
        connect(rcf2Goods, &QTextEdit::selectionChanged, this, selection);
        connect(rcf2Goods, &QTextEdit::cursorPositionChanged, this, selection);

        // Queued: a handler may rebuild the panels, this one with its button included.
        const QPointer<TOnceGoodsPanel> self(this);
        const auto onClick = [this, self](QAbstractButton *button, void (TGoodsPage::*handler)(TOnceGoodsPanel *)) {
            connect(button, &QAbstractButton::clicked, page_, [page = page_, self, handler] {
                if (self)
                    (page->*handler)(self);
            }, Qt::QueuedConnection);
        };
        onClick(BtnSel, &TGoodsPage::BtnSelClick);
        onClick(BtnAdd, &TGoodsPage::BtnAddClick);
        onClick(Bottom, &TGoodsPage::BtnSelCountryClick);
        onClick(BtnDel, &TGoodsPage::BtnDelClick);

        // Has to follow the creation of the children, since only existing widgets are found. The
        // search is recursive and so includes inner widgets such as the rich edit's viewport, and
        // the page sees their events before they do.
        for (QWidget *child : findChildren<QWidget *>())
            child->installEventFilter(page_);
        installEventFilter(page_);
        show();
    });
}

TOnceGoodsPanel::~TOnceGoodsPanel() = default;

// Places the children from left to right. x is the left edge of the current column, and each label
// and its edit are put at the same x before it moves on. With a font height of 14 the edits start
// at 2 + 14 + 2 = 18.
void TOnceGoodsPanel::layoutChildren()
{
    const QFontMetrics fm(font());
    const int labelTop = 2;
    const int editTop = labelTop + fm.height() + 2;
    int x = 5;
    const auto placeLabel = [&](QLabel *l) {
        l->adjustSize();
        l->move(x, labelTop);
        return l->width();
    };
    const auto placeEdit = [&](QWidget *edit, int width) { edit->setGeometry(x, editTop, width, kEditHeight); };
    // QRect's right() is the last pixel inside, so right() - 19 makes the 20-pixel bar end flush
    // with the edit. An edit at x 5 and 50 wide has right() 54, and its marker covers 35 to 54.
    const auto placeMarker = [](QFrame *m, QWidget *edit) {
        m->setGeometry(edit->geometry().right() - 19, edit->geometry().bottom() + 1, 20, 8);
    };

    placeEdit(f1Num, placeLabel(LabelNum) + 8);
    placeMarker(fIndRec, f1Num);
    RecNo->setGeometry(5, 60, f1Num->width(), fm.height());
    // The 1 steps past the last pixel of the edit and the 10 is the gap between columns; the same
    // sum follows each of the next columns.
    x = f1Num->geometry().right() + 1 + 10;

    placeLabel(LabelGoods);
    // The description fills the rest of the row's height: with editTop at 18 that is 80 - 2 - 18 =
    // 60 pixels.
    rcf2Goods->setGeometry(x, editTop, 200, kHeight - 2 - editTop);
    BtnSel->setGeometry(rcf2Goods->geometry().right() + 2, editTop, 20, 20);
    BtnAdd->setGeometry(BtnSel->x(), BtnSel->geometry().bottom() + 1, 20, 20);
    x = BtnSel->geometry().right() + 1 + 10;

    placeEdit(f3Count, placeLabel(LabelCount));
    placeMarker(fIndCount, f3Count);
    x = f3Count->geometry().right() + 1 + 10;

    // The widths follow the captions, so they change with the font: the weight gets twice its
    // label's width, and the value below gets at least 40 pixels.
    placeEdit(f4Weight, 2 * placeLabel(LabelWeight));
    x = f4Weight->geometry().right() + 1 + 10;

    placeEdit(f5Value, std::max(placeLabel(LabelValue), 40));
    x = f5Value->geometry().right() + 1 + 10;

    const int countryLabel = placeLabel(LabelCountry);
    f6Country->setGeometry(x, editTop, countryLabel, kEditHeight);
    Bottom->setGeometry(x + countryLabel + 6, 2, 20, 20);
    BtnDel->adjustSize();
    BtnDel->move(Bottom->geometry().right() + 1 + 20, 2);
    // Derived from the last button, so the panel cannot be made so narrow that the delete button
    // is cut off.
    setMinimumWidth(BtnDel->geometry().right() + 8);
}

// recNo must be a valid record of cdsD. The load scope lasts to the end of the lambda and keeps
// the rich edit's signals from marking the carnet modified while the fields are filled.
void TOnceGoodsPanel::LoadCurrentRecord(int recNo)
{
    Guarded(QStringLiteral("EditForm.TOnceGoodsPanel.LoadCurrentRecord"), [&] {
        const TGoodsRows &rows = page_->cdsD;
        const TGoodsRow &row = rows.At(recNo);
        const TGoodsPage::LoadScope loading(page_);
        ShownRecNo = recNo;
        // The identity is kept beside the number because another row can later have the same
        // record number.
        ShownRowId = rows.IdAt(recNo);
        RecNo->setText(QString::number(recNo));
        f1Num->setText(row.f1Num);
        f3Count->setText(GoodsIntText(row.f3Count));
        f4Weight->setText(GoodsFloatText(row.f4Weight));
        f5Value->setText(GoodsFloatText(row.f5Value));
        rcf2Goods->loadFrom(row.rcf2Goods);
        f6Country->setText(row.f6Country);
        move(1, TGoodsPage::PanelTop(recNo));
        show();

        // Reads the number and count from the edits, so it must come after they are filled.
        IndicateErrorCount();
        SetNumberingMark(false);
        // Numbering is checked against the row before: record 3 is compared with record 2, while
        // record 1 has no predecessor and passes an empty string.
        const QString previous = recNo > 1 ? rows.At(recNo - 1).f1Num : QString();
        SetNumberingMark(!GoodsNumberingMismatch(previous, row.f1Num).isEmpty());
    });
}

// The check returns a failure text, and an empty one means that number and count agree. It works
// on what is typed in the edits, not on the stored row.
void TOnceGoodsPanel::IndicateErrorCount()
{
    const QString failure = GoodsCountMismatch(f1Num->text(), f3Count->text());
    fIndCount->setVisible(!failure.isEmpty());
    // A count not typed yet (every new row) is shown by the marker, not written to the log.
    if (!failure.isEmpty() && !f3Count->text().trimmed().isEmpty())
        WriteErrorEvent(QStringLiteral("EditForm.TOnceGoodsPanel.IndicateErrorCount"), failure);
}

void TOnceGoodsPanel::SetCurrent(bool active)
{
    // A repeated call returns here, so it neither moves the focus nor logs the count failure
    // again.
    if (ActiveRow == active)
        return;
    IndicateErrorCount();
    ActiveRow = active;
    // setColour only ever changes the Window role here, so the Button role still holds the normal
    // background to go back to.
    setColour(this, QPalette::Window, active ? kActiveColour : palette().color(QPalette::Button));
    if (active) {
        // The number comes from cdsD and not from ShownRecNo, so the grid follows the data set's
        // current record.
        if (page_->GoodsGrid)
            page_->GoodsGrid->CurrentRecNo = page_->cdsD.RecNo();
        // A click into one of the row's edits keeps its place; otherwise the number takes the focus.
        QWidget *focus = QApplication::focusWidget();
        if (page_->isVisible() && !(focus && isAncestorOf(focus))) {
            // With nothing selected, the first key typed adds to the number instead of replacing
            // it.
            f1Num->setFocus();
            f1Num->deselect();
        }
    }
    // Only the active row's buttons can be clicked, which ties their page handlers to the current
    // record.
    for (QWidget *button : std::initializer_list<QWidget *>{Bottom, BtnSel, BtnAdd, BtnDel})
        button->setEnabled(active);
}

// The caller decides, because the mark depends on the preceding row, which the panel does not
// hold.
void TOnceGoodsPanel::SetNumberingMark(bool visible)
{
    fIndRec->setVisible(visible);
}

// The values must stay in the member order of TGoodsEdits, as the braces fill it by position.
// Numbers are returned as typed, without conversion; the description goes through a Param to
// become bytes.
TGoodsEdits TOnceGoodsPanel::Edits() const
{
    platform::Param description;
    RichEditToParam(*rcf2Goods, description);
    return {f1Num->text(), description.asBytes(), f3Count->text(), f4Weight->text(), f5Value->text(),
            f6Country->text()};
}

// A press on the bare panel puts the focus in the number edit, so that typing goes to this row.
void TOnceGoodsPanel::mousePressEvent(QMouseEvent *event)
{
    QFrame::mousePressEvent(event);
    f1Num->setFocus();
}

