#include "editing/EditFormGoods.h"

#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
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

const QString kPanelName = QStringLiteral("OnceGoodsPanel");
const QColor kActiveColour(0xC0, 0xDC, 0xC0);
const QColor kMaroon(128, 0, 0);
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);
constexpr int kEditHeight = 22;

void setColour(QWidget *widget, QPalette::ColorRole role, const QColor &colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

QFrame *marker(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setAutoFillBackground(true);
    setColour(frame, QPalette::Window, kRed);
    frame->resize(20, 8);
    frame->hide();
    return frame;
}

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

// ---- TOnceGoodsPanel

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

        layoutChildren();
        setGeometry(1, top, std::max(page->PanelForGoods->viewport()->width() - 3, minimumWidth()), kHeight);

        // Typing marks the carnet changed and checks the row as it stands.
        for (QLineEdit *edit : {f1Num, f3Count, f4Weight, f5Value})
            connect(edit, &QLineEdit::textEdited, this, [this] {
                page_->MarkModified();
                page_->liveCheck(this);
            });
        connect(rcf2Goods, &QTextEdit::textChanged, this, [this] {
            if (!page_->Loading())
                page_->MarkModified();
        });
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

        for (QWidget *child : findChildren<QWidget *>())
            child->installEventFilter(page_);
        installEventFilter(page_);
        show();
    });
}

TOnceGoodsPanel::~TOnceGoodsPanel() = default;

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
    const auto placeMarker = [](QFrame *m, QWidget *edit) {
        m->setGeometry(edit->geometry().right() - 19, edit->geometry().bottom() + 1, 20, 8);
    };

    placeEdit(f1Num, placeLabel(LabelNum) + 8);
    placeMarker(fIndRec, f1Num);
    RecNo->setGeometry(5, 60, f1Num->width(), fm.height());
    x = f1Num->geometry().right() + 1 + 10;

    placeLabel(LabelGoods);
    rcf2Goods->setGeometry(x, editTop, 200, kHeight - 2 - editTop);
    BtnSel->setGeometry(rcf2Goods->geometry().right() + 2, editTop, 20, 20);
    BtnAdd->setGeometry(BtnSel->x(), BtnSel->geometry().bottom() + 1, 20, 20);
    x = BtnSel->geometry().right() + 1 + 10;

    placeEdit(f3Count, placeLabel(LabelCount));
    placeMarker(fIndCount, f3Count);
    x = f3Count->geometry().right() + 1 + 10;

    placeEdit(f4Weight, 2 * placeLabel(LabelWeight));
    x = f4Weight->geometry().right() + 1 + 10;

    placeEdit(f5Value, std::max(placeLabel(LabelValue), 40));
    x = f5Value->geometry().right() + 1 + 10;

    const int countryLabel = placeLabel(LabelCountry);
    f6Country->setGeometry(x, editTop, countryLabel, kEditHeight);
    Bottom->setGeometry(x + countryLabel + 6, 2, 20, 20);
    BtnDel->adjustSize();
    BtnDel->move(Bottom->geometry().right() + 1 + 20, 2);
    setMinimumWidth(BtnDel->geometry().right() + 8);
}

void TOnceGoodsPanel::LoadCurrentRecord(int recNo)
{
    Guarded(QStringLiteral("EditForm.TOnceGoodsPanel.LoadCurrentRecord"), [&] {
        const TGoodsRows &rows = page_->cdsD;
        const TGoodsRow &row = rows.At(recNo);
        const TGoodsPage::LoadScope loading(page_);
        ShownRecNo = recNo;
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

        IndicateErrorCount();
        SetNumberingMark(false);
        const QString previous = recNo > 1 ? rows.At(recNo - 1).f1Num : QString();
        SetNumberingMark(!GoodsNumberingMismatch(previous, row.f1Num).isEmpty());
    });
}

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
    if (ActiveRow == active)
        return;
    IndicateErrorCount();
    ActiveRow = active;
    setColour(this, QPalette::Window, active ? kActiveColour : palette().color(QPalette::Button));
    if (active) {
        if (page_->GoodsGrid)
            page_->GoodsGrid->CurrentRecNo = page_->cdsD.RecNo();
        // A click into one of the row's edits keeps its place; otherwise the number takes the focus.
        QWidget *focus = QApplication::focusWidget();
        if (page_->isVisible() && !(focus && isAncestorOf(focus))) {
            f1Num->setFocus();
            f1Num->deselect();
        }
    }
    for (QWidget *button : std::initializer_list<QWidget *>{Bottom, BtnSel, BtnAdd, BtnDel})
        button->setEnabled(active);
}

void TOnceGoodsPanel::SetNumberingMark(bool visible)
{
    fIndRec->setVisible(visible);
}

TGoodsEdits TOnceGoodsPanel::Edits() const
{
    platform::Param description;
    RichEditToParam(*rcf2Goods, description);
    return {f1Num->text(), description.asBytes(), f3Count->text(), f4Weight->text(), f5Value->text(),
            f6Country->text()};
}

void TOnceGoodsPanel::mousePressEvent(QMouseEvent *event)
{
    QFrame::mousePressEvent(event);
    f1Num->setFocus();
}

// ---- TGoodsEditGrid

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
            Add(new TOnceGoodsPanel(page_, kPanelName + QString::number(i), i * TOnceGoodsPanel::kHeight + 1));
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
        const int ra = static_cast<TOnceGoodsPanel *>(a)->ShownRecNo;
        const int rb = static_cast<TOnceGoodsPanel *>(b)->ShownRecNo;
        return (ra == 0 ? INT_MAX : ra) < (rb == 0 ? INT_MAX : rb);
    });
}

// ---- TGoodsPage

TGoodsPage::TGoodsPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Panel1"));
    PanelForGoods = new QScrollArea(this);
    PanelForGoods->setObjectName(QStringLiteral("PanelForGoods"));
    PanelForGoods->setWidgetResizable(false);
    // Always there, so the panels' width does not change with the number of rows.
    PanelForGoods->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    PanelForGoods->verticalScrollBar()->setObjectName(QStringLiteral("ScrollBarGoods"));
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
    focusConnection_ = connect(qApp, &QApplication::focusChanged, this, &TGoodsPage::focusChanged);
    updateContentSize();
}

TGoodsPage::~TGoodsPage()
{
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
    const int recNo = cdsD.RecNoOfId(panel->ShownRowId);
    if (recNo > 0)
        panel->SetNumberingMark(
            !GoodsNumberingMismatch(recNo > 1 ? cdsD.At(recNo - 1).f1Num : QString(), number).isEmpty());
}

// ---- loading

void TGoodsPage::LoadGoods()
{
    guarded("TntFormShow", [this] {
        if (!DM) {
            ClearGoods();
            return;
        }
        if (DM->ASQG.isActive())
            DM->ASQG.refresh();
        else
            DM->ASQG.open();
        LoadGoods(DM->ASQG);
    });
}

void TGoodsPage::LoadGoods(qint32 carnetId)
{
    guarded("TntFormShow", [this, carnetId] {
        if (!DM) {
            ClearGoods();
            return;
        }
        platform::Param *id = DM->ASQG.params().findParam(QStringLiteral("id"));
        if (!id)
            id = &DM->ASQG.params().add(QStringLiteral("id"), platform::ParamType::Integer);
        id->setAsInteger(carnetId);
        DM->ASQG.close();
        DM->ASQG.open();
        LoadGoods(DM->ASQG);
    });
}

void TGoodsPage::LoadGoods(platform::SqlDataSet &goods)
{
    guarded("TntFormShow", [this, &goods] {
        const bool hadGrid = GoodsGrid != nullptr;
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
    const int height = PanelForGoods->viewport()->height();
    // A row cut at the top and one cut at the bottom can be in view together.
    return height <= 0 ? 0 : (height - 2) / TOnceGoodsPanel::kHeight + 2;
}

void TGoodsPage::RowsInView(int &first, int &last) const
{
    const int count = cdsD.RecordCount();
    const int top = PanelForGoods->verticalScrollBar()->value();
    const int height = PanelForGoods->viewport()->height();
    first = 0;
    last = -1;
    if (count == 0 || height <= 0)
        return;
    // Row r (from 1) covers the pixels PanelTop(r) to PanelTop(r) + 79 of the content.
    first = std::clamp(top <= 0 ? 1 : (top - 1) / TOnceGoodsPanel::kHeight + 1, 1, count);
    last = std::clamp((top + height - 2) / TOnceGoodsPanel::kHeight + 1, first, count);
}

void TGoodsPage::updateContentSize()
{
    int width = PanelForGoods->viewport()->width();
    if (GoodsGrid && GoodsGrid->Count() > 0)
        width = std::max(width, GoodsGrid->At(0)->minimumWidth() + 3);
    GoodsContent->resize(width, cdsD.RecordCount() * TOnceGoodsPanel::kHeight + 2);
}

void TGoodsPage::CreateGrid()
{
    guarded("TntFormShow", [this] {
        if (GoodsGrid)
            return;
        GoodsGrid = new TGoodsEditGrid(this);
        updateContentSize();
        if (!GoodsGrid->TryLock(true))
            return;
        GoodsGrid->Build();
        updateContentSize();
        afterBuild();
        GoodsGrid->TryLock(false);
    });
}

void TGoodsPage::FreeGrid()
{
    if (!GoodsGrid)
        return;
    GoodsGrid->Busy = true; // no exit processing for panels that are going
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
    if (TOnceGoodsPanel *active = GoodsGrid->ActivePanel())
        active->SetCurrent(false);
    cdsD.SetRecNo(last->ShownRecNo);
    last->SetCurrent(true);
}

void TGoodsPage::postRebuild()
{
    if (rebuildPosted_)
        return;
    rebuildPosted_ = true;
    QMetaObject::invokeMethod(this, &TGoodsPage::GetMessageRebuildGoods, Qt::QueuedConnection);
}

void TGoodsPage::GetMessageRebuildGoods()
{
    rebuildPosted_ = false;
    guarded("GetMessageRebuildGoods", [this] {
        if (!GoodsGrid)
            return;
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
            if (top - 1 < value)
                value = top - 1;
            else if (top + TOnceGoodsPanel::kHeight + 1 > value + height)
                value = top + TOnceGoodsPanel::kHeight + 1 - height;
            bar->setValue(std::max(0, value));
            GoodsGrid->ShowRowsInView();
            TOnceGoodsPanel *target = GoodsGrid->PanelOfRecord(recNo);
            TOnceGoodsPanel *active = GoodsGrid->ActivePanel();
            if (target && target != active) {
                if (active)
                    active->SetCurrent(false);
                cdsD.SetRecNo(recNo);
                target->SetCurrent(true);
            }
        } catch (...) {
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
            const int current = cdsD.RecNo();
            const bool leaves = active && (current < first || current > last);
            if (leaves) {
                // The active row leaves the view: commit it and take the nearest row in view.
                PanelGoodsExit(active);
                active->SetCurrent(false);
            }
            GoodsGrid->ShowRowsInView();
            if ((leaves || !GoodsGrid->ActivePanel()) && last >= first) {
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
        const int d = wParam == 1 ? -1 : wParam == 2 ? 1 : 0;
        if (!GoodsGrid || GoodsGrid->IsBusy() || d == 0)
            return;
        const int target = cdsD.RecNo() + d;
        if (target < 1 || target > cdsD.RecordCount())
            return;
        CommitActiveRow();
        ButtonGoodsNew->setFocus();
        ShowRecord(target);
    });
}

void TGoodsPage::MouseWheel(int delta)
{
    const int wParam = delta <= 0 ? 2 : 1;
    QMetaObject::invokeMethod(this, [this, wParam] { GetMessageGoBaseEDITG(wParam); }, Qt::QueuedConnection);
}

bool TGoodsPage::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Wheel:
        if (GoodsGrid) {
            MouseWheel(static_cast<QWheelEvent *>(event)->angleDelta().y());
            return true;
        }
        break;
    case QEvent::Resize:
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
    if (recNo == 0)
        return;
    try {
        cdsD.SetRecNo(recNo);
        const TGoodsCommit result = CommitGoodsEdits(cdsD, panel->Edits());
        {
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
        CommitActiveRow();
        qint32 idC = 0;
        if (DM)
            if (const platform::Param *id = DM->QueryInsC.params.findParam(QStringLiteral("id")))
                idC = qint32(id->asInteger());
        AddGoodsRow(cdsD, idC);
        // A new row is a change of the carnet: leaving without saving must ask.
        MarkModified();
        updateContentSize();
        if (!GoodsGrid)
            return;
        const int recNo = cdsD.RecNo();
        if (TOnceGoodsPanel *active = GoodsGrid->ActivePanel())
            active->SetCurrent(false);
        if (GoodsGrid->Count() < PanelsThatFit()) {
            const int count = GoodsGrid->Count();
            GoodsGrid->Add(new TOnceGoodsPanel(this, kPanelName + QString::number(count + 1),
                                               count * TOnceGoodsPanel::kHeight + 1));
            updateContentSize();
        }
        ShowRecord(recNo);
    });
}

void TGoodsPage::aRecalculateExecute()
{
    guarded("aRecalculateExecute", [this] {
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
        const QPointer<TOnceGoodsPanel> target(panel);
        const quint64 rowId = panel->ShownRowId;
        TfUse::PhraseTarget = panel->rcf2Goods;
        QByteArray phrase;
        if (!TfUse::Pick(DM->dictionaries, 1, CarnetLanguage, this, &phrase))
            return;
        setPickedDescription(target, rowId, phrase);
    });
}

void TGoodsPage::setPickedDescription(const QPointer<TOnceGoodsPanel> &panel, quint64 rowId, const QByteArray &rtf)
{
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
        if (!panel || !DM)
            return;
        const QPointer<TOnceGoodsPanel> source(panel);
        const QString text = panel->rcf2Goods->plainText();
        platform::ClientDataSet &use = DM->dictionaries.cdsUse;
        if (use.isActive() && LocateByKey(use, QStringLiteral("wsName"), text, loCaseInsensitive))
            platform::showMessage(platform::MsgKind::Warning,
                                  QStringLiteral("Справочник уже содержит похожие данные.\r\n\r\n")
                                      + use.value(QStringLiteral("wsName")).toString(),
                                  platform::mbYes);
        if (platform::showMessage(platform::MsgKind::Confirmation, QStringLiteral("Добавить товар в справочник?"),
                                  platform::mbYes | platform::mbNo)
            != platform::mbYes)
            return;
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
            TfCountry picker(DM->dictionaries, this);
            platform::dialogs().exec(&picker);
        }
        TDictionaryView::PickMode = false;
        if (!TfCountry::CountryPicked || !DM)
            return;
        const QString code = DM->dictionaries.cdsCountry.value(QStringLiteral("code")).toString().left(kGoodsCountryLength);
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
    QSet<QString> codes;
    if (DM)
        codes = CountryCodes(DM->dictionaries.cdsCountry);
    return CheckGoodsForSave(cdsD, codes);
}

void TGoodsPage::InsertGoods(qint32 carnetId)
{
    if (!DM)
        throw platform::Exception(QStringLiteral("no data module"));
    InsertGoodsRows(cdsD, carnetId, DM->QueryInsG, DM->ASQLite3DBd);
}
