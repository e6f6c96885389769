/*
 * Lets the user pick a document kind, a printer, pages and blank offsets, and prints the current
 * carnet through a report object shared with other views. Showing the view reads the carnet,
 * resets the choices to what its status allows and loads the offsets from the registry; hiding it
 * or printing saves them. Printing prepares the report twice, so that the second pass knows the
 * page count, and then narrows the pages by list, by side and by the dialog's range. The handlers
 * leave their choices in a context object that the report functions share, so controls changed
 * from code need their handler called by hand.
 */
#include "editing/FormPrint.h"

#include "carnet/CarnetFace.h"
#include "carnet/CommonCarnet.h"
#include "carnet/CoverReport.h"
#include "carnet/GuardedHandler.h"
#include "carnet/HelpLine.h"
#include "carnet/ReportDataSets.h"
#include "editing/CommonReport.h"
#include "globals/EventIds.h"
#include "globals/RegistryAccess.h"
#include "platform/Dialogs.h"
#include "platform/NumberText.h"
#include "platform/ProgramFolder.h"
#include "platform/ReportEngine.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

const QString kPrintError = QStringLiteral("Произошла ошибка при печати");

// A kind's position in the list and its docType differ: "Вывоз" stands at position 1 but has
// docType 2. The list box works with positions, while printing works with docType.
struct DocKind
{
    const char *caption;
    int docType;
    // Painted behind the print kind box when the kind is chosen.
    QColor color;
    const char *prefix; // offset field names of the kind's first sheet
};

// List order of the document kinds.
const DocKind kDocKinds[6] = {
    {"Обложка", 0, QColor(0, 255, 0), "Green"},
    {"Вывоз", 2, QColor(255, 255, 0), "YellowOut"},
    {"Обратный ввоз", 1, QColor(255, 255, 0), "YellowIn"},
    {"Ввоз", 3, QColor(255, 255, 255), "WhiteIn"},
    {"Обратный вывоз", 4, QColor(255, 255, 255), "WhiteOut"},
    {"Транзит", 5, QColor(166, 202, 240), "Blue"},
};

// Searches by docType because it is not an index into the table: docType 1 gives "YellowIn", while
// kDocKinds[1] is "YellowOut". An unknown type throws, which ends the print in PrintReport.
const char *prefixOfDocType(int docType)
{
    for (const DocKind &k : kDocKinds)
        if (k.docType == docType)
            return k.prefix;
    throw platform::ERangeError(QStringLiteral("Неизвестный тип документа %1").arg(docType));
}

// Rows of the offset group: caption, left field, top field.
const char *const kOffsetRows[20][3] = {
    {"Обложка (лицо)", "gGreen1", "vGreen1"},
    {"Обложка (оборот)", "gGreen2", "vGreen2"},
    {"Продолжение (лицо)", "gGreen3", "vGreen3"},
    {"Продолжение (оборот)", "gGreen4", "vGreen4"},
    {"Вывоз (лицо)", "gYellowOut1", "vYellowOut1"},
    {"Вывоз (оборот)", "gYellowOut2", "vYellowOut2"},
    {"Продолжение (лицо)", "gYellow3", "vYellow3"},
    {"Продолжение (оборот)", "gYellow4", "vYellow4"},
    {"Обратный ввоз (лицо)", "gYellowIn1", "vYellowIn1"},
    {"Обратный ввоз (оборот)", "gYellowIn2", "vYellowIn2"},
    {"Ввоз (лицо)", "gWhiteIn1", "vWhiteIn1"},
    {"Ввоз (оборот)", "gWhiteIn2", "vWhiteIn2"},
    {"Продолжение (лицо)", "gWhite3", "vWhite3"},
    {"Продолжение (оборот)", "gWhite4", "vWhite4"},
    {"Обратный вывоз (лицо)", "gWhiteOut1", "vWhiteOut1"},
    {"Обратный вывоз (оборот)", "gWhiteOut2", "vWhiteOut2"},
    {"Транзит (лицо)", "gBlue1", "vBlue1"},
    {"Транзит (оборот)", "gBlue2", "vBlue2"},
    {"Продолжение лицо", "gBlue3", "vBlue3"},
    {"Продолжение оборот", "gBlue4", "vBlue4"},
};

int toInt(const QString &text)
{
    return platform::toWhole32(text);
}

QString registryHelpText()
{
    return QStringLiteral("не можем писать в реестр ") + kPrinterOffsetsKey
        + QStringLiteral("\nСмещение принтера при печати использоваться не будет!");
}

} // namespace

// Field names double as registry value names. Each one must also stand in kOffsetRows, because
// saving and loading use the field found under the name without checking for null.
const QStringList &PrinterOffsetNames()
{
    static const QStringList names = [] {
        QStringList list;
        // Joins axis and suffix, so "g" and "Green1" give "gGreen1"; g is the left offset and v
        // the top one.
        auto add = [&list](const char *axis, std::initializer_list<const char *> suffixes) {
            for (const char *s : suffixes)
                list << QLatin1String(axis) + QLatin1String(s);
        };
        add("g", {"Green1", "Green2", "Green3", "Green4"});
        add("v", {"Green1", "Green2", "Green3", "Green4"});
        add("g", {"YellowIn1", "YellowIn2", "Yellow3", "Yellow4", "YellowOut1", "YellowOut2"});
        add("v", {"YellowIn1", "YellowIn2", "Yellow3", "Yellow4", "YellowOut1", "YellowOut2"});
        add("g", {"WhiteIn1", "WhiteIn2", "White3", "White4", "WhiteOut1", "WhiteOut2"});
        add("v", {"WhiteIn1", "WhiteIn2", "White3", "White4", "WhiteOut1", "WhiteOut2"});
        add("g", {"Blue1", "Blue2", "Blue3", "Blue4"});
        add("v", {"Blue1", "Blue2", "Blue3", "Blue4"});
        return list;
    }();
    return names;
}

// Turns text such as "1,5,3-6" into 1, 5, 3, 4, 6: pages keep the order of first mention, and the
// repeated 5 is dropped. Empty parts are skipped, and a text without pages gives an empty list,
// which PrintReport takes as all pages.
QList<int> ParsePageList(const QString &text)
{
    QList<int> pages;
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString item = part.trimmed();
        if (item.isEmpty())
            continue;
        const qsizetype dash = item.indexOf(QLatin1Char('-'));
        // For "3-8" the part before the dash gives 3 and the part after it 8; a single page such
        // as "5" becomes the range 5 to 5.
        const int from = toInt(dash < 0 ? item : item.left(dash).trimmed());
        const int to = dash < 0 ? from : toInt(item.mid(dash + 1).trimmed());
        // Refuses page 0, reversed ranges such as 8-3 and pages above the report's limit. The
        // limit also keeps a huge range from filling the list in the loop below.
        if (from < 1 || to < from || to > platform::kReportMaxPreparedPages)
            throw platform::EConvertError(QStringLiteral("Неверный список страниц: %1").arg(text));
        for (int p = from; p <= to; ++p)
            if (!pages.contains(p))
                pages << p;
    }
    return pages;
}

// Reduces typed text to a whole number from -20 to 20: "25" becomes "20", "-25" becomes "-20", and
// "1a2" becomes "12". A value within the range comes back as typed.
QString FilterOffsetText(const QString &text)
{
    QString kept;
    // isDigit also accepts digits of other scripts, so the code limit keeps only 0 to 9.
    for (QChar c : text)
        if (c == QLatin1Char('-') || (c.isDigit() && c.unicode() < 128))
            kept += c;
    // A lone minus is left alone, since it is the first key of a negative number and can't be
    // converted yet.
    if (kept == QLatin1String("-"))
        return kept;
    const int value = toInt(kept);
    if (value > 20)
        return QStringLiteral("20");
    if (value < -20)
        return QStringLiteral("-20");
    return kept;
}

// Builds the whole view in code. Offset fields are created from kOffsetRows and the kinds from
// kDocKinds, so a new row or kind starts in those tables. Reading the carnet and the stored
// offsets waits for TntFormShow.
TfPrint::TfPrint(const TCarnetServices &services, QWidget *parent)
    : QWidget(parent), context_(std::make_shared<TPrintContext>()), carnets_(services.carnets), report_(services.report)
{
    setObjectName(QStringLiteral("fPrint"));
    auto *outer = new QVBoxLayout(this);
    ScrollBox = new QScrollArea(this);
    ScrollBox->setWidgetResizable(true);
    outer->addWidget(ScrollBox);
    auto *content = new QWidget;
    ScrollBox->setWidget(content);
    auto *layout = new QVBoxLayout(content);

    AreaTypePrint = new QGroupBox(QStringLiteral("Тип печати"), content);
    // Without this the background colour that cbDocTypeChange puts in the palette might not be
    // painted.
    AreaTypePrint->setAutoFillBackground(true);
    auto *kindLayout = new QHBoxLayout(AreaTypePrint);
    ButtonCopy = new QPushButton(QStringLiteral("Копия"), AreaTypePrint);
    ButtonCopy->setObjectName(QStringLiteral("ButtonCopy"));
    ButtonCopy->setToolTip(QStringLiteral("Выводит копию (бланк печатается)"));
    ButtonCarnet = new QPushButton(QStringLiteral("Карнет"), AreaTypePrint);
    ButtonCarnet->setObjectName(QStringLiteral("ButtonCarnet"));
    ButtonCarnet->setToolTip(QStringLiteral("Выводит печать на бланк"));
    for (QPushButton *b : {ButtonCopy, ButtonCarnet}) {
        b->setCheckable(true);
        kindLayout->addWidget(b);
    }
    kindGroup_ = new QButtonGroup(this);
    kindGroup_->setExclusive(true);
    kindGroup_->addButton(ButtonCopy);
    kindGroup_->addButton(ButtonCarnet);
    // Left: what to print, where and which pages; right: the blanks it takes; below: the offsets.
    auto *top = new QHBoxLayout;
    auto *settings = new QVBoxLayout;
    top->addLayout(settings);
    layout->addLayout(top);
    settings->addWidget(AreaTypePrint);

    auto *choices = new QFormLayout;
    settings->addLayout(choices);
    cbDocType = new QComboBox(content);
    cbDocType->setObjectName(QStringLiteral("cbDocType"));
    cbDocType->setToolTip(QStringLiteral("Тип документа"));
    // Items must keep the order of kDocKinds, because cbDocTypeChange uses the list position as an
    // index into that table.
    for (const DocKind &k : kDocKinds)
        cbDocType->addItem(QString::fromUtf8(k.caption), k.docType);
    choices->addRow(QStringLiteral("Документ:"), cbDocType);

    cbPrinters = new QComboBox(content);
    cbPrinters->setObjectName(QStringLiteral("cbPrinters"));
    // Without an installed printer the print dialog still offers a PDF file.
    cbPrinters->setPlaceholderText(QStringLiteral("нет установленных принтеров"));
    cbPrinters->setMinimumContentsLength(24);
    choices->addRow(QStringLiteral("Принтер:"), cbPrinters);

    ButtonPrintAllPages = new QRadioButton(QStringLiteral("Все страницы (только двусторонняя печать)"), content);
    ButtonPrintOddPages = new QRadioButton(QStringLiteral("Лицо (нечётные)"), content);
    ButtonPrintEvenPages = new QRadioButton(QStringLiteral("Оборот (чётные)"), content);
    ButtonOncePage = new QRadioButton(QStringLiteral("Выбрать страницы"), content);
    auto *pagesBox = new QGroupBox(QStringLiteral("Страницы"), content);
    auto *pagesLayout = new QVBoxLayout(pagesBox);
    for (QRadioButton *b : {ButtonPrintAllPages, ButtonPrintOddPages, ButtonPrintEvenPages, ButtonOncePage})
        pagesLayout->addWidget(b);
    settings->addWidget(pagesBox);
    ButtonPrintOddPages->setChecked(true);
    EditNumberPage = new QLineEdit(content);
    EditNumberPage->setObjectName(QStringLiteral("EditNumberPage"));
    EditNumberPage->setToolTip(QStringLiteral("Выберите страницы для печати, например: 1,5 или 3-8"));
    // Opened for typing only by ButtonOncePageClick; the three other page choices close it again.
    EditNumberPage->setEnabled(false);
    pagesLayout->addWidget(EditNumberPage);

    ButtonPrint = new QPushButton(QStringLiteral("Отправить на печать"), content);
    ButtonPrint->setObjectName(QStringLiteral("ButtonPrint"));
    ButtonPrint->setToolTip(QStringLiteral("Печатает документ"));
    settings->addWidget(ButtonPrint, 0, Qt::AlignLeft);
    settings->addStretch(1);

    GroupBoxColor = new QGroupBox(QStringLiteral("Отступы бланка"), content);
    auto *grid = new QGridLayout(GroupBoxColor);
    grid->addWidget(new QLabel(QStringLiteral("Левый отступ"), GroupBoxColor), 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Верхний отступ"), GroupBoxColor), 0, 2);
    // Makes one offset field with its up and down buttons and enters it in OffsetFields under its
    // name, where loading, saving and printing look it up.
    auto makeField = [this](const char *name) {
        auto *box = new QWidget(GroupBoxColor);
        auto *h = new QHBoxLayout(box);
        h->setContentsMargins(0, 0, 0, 0);
        auto *edit = new QLineEdit(QStringLiteral("0"), box);
        edit->setObjectName(QLatin1String(name));
        // Room for "-20" and no more: the fields hold whole millimetres.
        edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("-000")) + 16);
        auto *up = new QToolButton(box);
        up->setArrowType(Qt::UpArrow);
        auto *down = new QToolButton(box);
        down->setArrowType(Qt::DownArrow);
        h->addWidget(edit);
        h->addWidget(up);
        h->addWidget(down);
        h->addStretch(1);
        auto step = [edit](int delta) {
            // Text that isn't a number, such as a lone minus, counts as 0, so the up button then
            // gives 1.
            const qint64 value = platform::parseWhole(edit->text()).value_or(0);
            // The buttons stop at the limits: 20 plus 1 stays 20.
            edit->setText(QString::number(std::clamp<qint64>(value + delta, -20, 20)));
        };
        connect(up, &QToolButton::clicked, edit, [step] { step(1); });
        connect(down, &QToolButton::clicked, edit, [step] { step(-1); });
        // textChanged also fires for setText, so values from the buttons and from the registry
        // pass the same filter as typed ones.
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { aCmChangeExecute(edit); });
        OffsetFields.insert(QLatin1String(name), edit);
        return box;
    };
    // Grid row 0 holds the headings, so table row r goes to grid row r + 1.
    for (int r = 0; r < 20; ++r) {
        grid->addWidget(new QLabel(QString::fromUtf8(kOffsetRows[r][0]), GroupBoxColor), r + 1, 0);
        grid->addWidget(makeField(kOffsetRows[r][1]), r + 1, 1);
        grid->addWidget(makeField(kOffsetRows[r][2]), r + 1, 2);
    }
    // Column 3 is empty and takes the spare width, which keeps the fields next to their captions.
    grid->setColumnStretch(3, 1);
    layout->addWidget(GroupBoxColor);

    auto *assembly = new QGroupBox(QStringLiteral("Сборка"), content);
    auto *agrid = new QGridLayout(assembly);
    agrid->addWidget(new QLabel(QStringLiteral("Бланк"), assembly), 0, 0);
    agrid->addWidget(new QLabel(QStringLiteral("Количество"), assembly), 0, 1);
    for (int i = 0; i < 6; ++i) {
        agrid->addWidget(new QLabel(QString::fromUtf8(kDocKinds[i].caption), assembly), i + 1, 0);
        // Shows 0 until TntFormShow works out the counts from the carnet. The labels follow the
        // order of kDocKinds.
        BlankCounts[i] = new QLabel(QStringLiteral("0"), assembly);
        agrid->addWidget(BlankCounts[i], i + 1, 1);
    }
    top->addWidget(assembly, 0, Qt::AlignTop);
    top->addStretch(1);
    layout->addStretch(1);

    // The installed printers, the system's current one selected.
    cbPrinters->addItems(QPrinterInfo::availablePrinterNames());
    // findText gives -1 when the system has no default printer in the list, and the selection is
    // then left as it is.
    const int current = cbPrinters->findText(QPrinterInfo::defaultPrinterName());
    if (current >= 0)
        cbPrinters->setCurrentIndex(current);

    pressPrintKind(false);
    // clicked and activated report the user's actions, not setChecked or setCurrentIndex. Code
    // that changes these controls, as TntFormShow does, must call the handler itself.
    connect(ButtonCopy, &QPushButton::clicked, this, [this] { ButtonCopyClick(); });
    connect(ButtonCarnet, &QPushButton::clicked, this, [this] { ButtonCarnetClick(); });
    connect(cbDocType, &QComboBox::activated, this, [this] { cbDocTypeChange(); });
    connect(cbPrinters, &QComboBox::activated, this, [this] { cbPrintersChange(); });
    connect(ButtonPrintAllPages, &QRadioButton::clicked, this, [this] { ButtonPrintAllPagesClick(); });
    connect(ButtonPrintOddPages, &QRadioButton::clicked, this, [this] { ButtonPrintOddPagesClick(); });
    connect(ButtonPrintEvenPages, &QRadioButton::clicked, this, [this] { ButtonPrintEvenPagesClick(); });
    connect(ButtonOncePage, &QRadioButton::clicked, this, [this] { ButtonOncePageClick(); });
    connect(ButtonPrint, &QPushButton::clicked, this, [this] { ButtonPrintClick(); });
}

TfPrint::~TfPrint() = default;

// Reads the carnet anew on every call, so printing sees its stored state and not the one from when
// the view was shown. Gives null when the carnet can't be found, and callers must check for that.
std::unique_ptr<CarnetReportData> TfPrint::readCarnet() const
{
    std::optional<CarnetReportData> data = CarnetReportData::load(carnets_, carnetId_);
    return data ? std::make_unique<CarnetReportData>(std::move(*data)) : nullptr;
}

void TfPrint::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance when a minimised window is
    // restored. Skipping them keeps the user's choices from being reset.
    if (!event->spontaneous())
        TntFormShow();
}

void TfPrint::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // As with showing, minimising the window neither saves the offsets nor clears the page count.
    if (!event->spontaneous())
        TntFormHide();
}

// Scrolls the whole view by half the wheel's angle: one usual notch of 120 moves it 60 units,
// upwards for a positive angle. The scroll bar keeps the value within its range.
void TfPrint::wheelEvent(QWheelEvent *event)
{
    QScrollBar *bar = ScrollBox->verticalScrollBar();
    bar->setValue(bar->value() - event->angleDelta().y() / 2);
    event->accept();
}

void TfPrint::pressPrintKind(bool carnet)
{
    // The button group is exclusive, so Qt ignores unchecking the pressed button directly.
    // Checking the other one releases it, which is why both calls are made for either choice.
    ButtonCarnet->setChecked(carnet);
    ButtonCopy->setChecked(!carnet);
    // Both fonts come from the same button, so the two captions differ in weight alone; bold marks
    // the chosen kind.
    QFont bold = ButtonCopy->font();
    bold.setBold(true);
    QFont normal = bold;
    normal.setBold(false);
    (carnet ? ButtonCarnet : ButtonCopy)->setFont(bold);
    (carnet ? ButtonCopy : ButtonCarnet)->setFont(normal);
}

// Brings the view into line with the carnet each time it is shown. An issued carnet may be printed
// as any kind and starts on the blank; another one is limited to a copy of the cover.
void TfPrint::TntFormShow()
{
    Guarded(QStringLiteral("FormPrint.TfPrint.TntFormShow"), [&] {
        const std::unique_ptr<CarnetReportData> shown = readCarnet();
        // A carnet that can't be read is treated like one not issued, so the narrower set of
        // choices applies.
        const bool issued = shown && shown->carnet().STATUS == csIssued;
        if (issued) {
            pressPrintKind(true);
            AreaTypePrint->setEnabled(true);
            cbDocType->setEnabled(true);
        } else {
            pressPrintKind(false);
            AreaTypePrint->setEnabled(false);
            cbDocType->setEnabled(false);
            cbDocType->setCurrentIndex(0);
        }
        // Must follow the enabling above, because for the cover it copies the enabled state of
        // cbDocType to the print kind box. It also undoes that enabling if a voucher is still
        // selected.
        cbDocTypeChange();
        ButtonPrintOddPages->setChecked(true);
        // setChecked doesn't emit clicked, so the handler is called to bring PageSelection into
        // line with the button.
        ButtonPrintOddPagesClick();
        LoadOptionsFromRegistry();
        if (shown) {
            const int out = int(shown->carnet().CountCountryOutput);
            const int in = int(shown->carnet().CountCountryInput);
            const int transit = int(shown->carnet().CountCountryTransit);
            // In the order of kDocKinds: one cover, a pair of vouchers for each exit and each
            // entry, and two for each transit. With out 3, in 2 and transit 1 this gives 1, 3, 3,
            // 2, 2, 2.
            const int counts[6] = {1, out, out, in, in, 2 * transit};
            for (int i = 0; i < 6; ++i)
                BlankCounts[i]->setText(QString::number(counts[i]));
        }
    });
}

void TfPrint::TntFormHide()
{
    SaveOptionsToRegistry();
    // Drops the count of the last print, so it isn't taken for that of the next document.
    context_->PreparedPageCount = 0;
}

void TfPrint::ButtonCopyClick()
{
    pressPrintKind(false);
}

void TfPrint::ButtonCarnetClick()
{
    pressPrintKind(true);
}

// Applies the chosen kind: its docType goes to the context for printing, its colour to the print
// kind box, and the box is opened or locked.
void TfPrint::cbDocTypeChange()
{
    Guarded(QStringLiteral("FormPrint.TfPrint.cbDocTypeChange"), [&] {
        // currentIndex is -1 when nothing is selected, which would read before the start of the
        // table; the cover is used then.
        const int index = std::max(0, cbDocType->currentIndex());
        const DocKind &kind = kDocKinds[index];
        context_->PrintDocType = quint8(kind.docType);
        QPalette palette = AreaTypePrint->palette();
        palette.setColor(QPalette::Window, kind.color);
        AreaTypePrint->setPalette(palette);
        if (kind.docType == 0) {
            // Only an issued carnet may choose the print kind of its cover.
            AreaTypePrint->setEnabled(cbDocType->isEnabled());
        } else {
            // Vouchers are always printed onto the blank.
            pressPrintKind(true);
            AreaTypePrint->setEnabled(false);
        }
    });
}

void TfPrint::cbPrintersChange()
{
    Guarded(QStringLiteral("FormPrint.TfPrint.cbPrintersChange"), [&] {
        // The carnet report prints on the chosen printer from now on: the print view's prints, the
        // cover preview and the search report alike.
        const QString printer = cbPrinters->currentText();
        // "Default" stands for no particular printer: PrintReport compares with this word and then
        // leaves QPrinter on its own choice.
        report_.printerName = printer.isEmpty() ? QStringLiteral("Default") : printer;
    });
}

// PageSelection holds 0 for no filter by side, 1 for odd pages and 2 for even ones; PrintReport
// applies it after the page list.
void TfPrint::ButtonPrintAllPagesClick()
{
    context_->PageSelection = 0;
    EditNumberPage->setEnabled(false);
}

void TfPrint::ButtonPrintOddPagesClick()
{
    context_->PageSelection = 1;
    EditNumberPage->setEnabled(false);
}

void TfPrint::ButtonPrintEvenPagesClick()
{
    context_->PageSelection = 2;
    EditNumberPage->setEnabled(false);
}

// Uses 0, like all pages, so that the typed list alone decides and both odd and even pages in it
// are printed.
void TfPrint::ButtonOncePageClick()
{
    context_->PageSelection = 0;
    EditNumberPage->setEnabled(true);
}

void TfPrint::aCmChangeExecute(QLineEdit *field)
{
    // setText below emits textChanged again, which leads back here; the flag stops that second
    // round.
    if (filtering_)
        return;
    filtering_ = true;
    Guarded(QStringLiteral("FormPrint.TfPrint.aCmChangeExecute"), [&] {
        QString kept;
        // Stray characters are removed and written back first, so they are gone from the field
        // even if the conversion in FilterOffsetText fails.
        for (QChar c : field->text())
            if (c == QLatin1Char('-') || (c.isDigit() && c.unicode() < 128))
                kept += c;
        if (kept != field->text())
            field->setText(kept);
        const QString filtered = FilterOffsetText(kept);
        if (filtered != kept)
            field->setText(filtered);
    });
    // Stands outside the guarded part, so a failed conversion doesn't leave the filter switched
    // off.
    filtering_ = false;
}

void TfPrint::SaveOptionsToRegistry()
{
    TqvRegistry registry;
    // A nonzero result is logged and shown but not thrown, so ButtonPrintClick still goes on to
    // print with the values in the fields.
    if (registry.OpenKey(kPrinterOffsetsKey, true) != 0) {
        WriteEvent(EVENTLOG_AUDIT_FAILURE, EventCategory::Registry, EventId::RegistryKeyUnavailable,
                   {kPrinterOffsetsKey});
        SetHelpLine(registryHelpText());
        return;
    }
    if (!Guarded(QStringLiteral("FormPrint.TfPrint.SaveOptionsToRegistry"), [&] {
            // A field that fails to convert or to be written ends the loop; the names before it
            // have been written by then.
            for (const QString &name : PrinterOffsetNames())
                registry.WriteInteger(name, toInt(OffsetFields.value(name)->text()));
        }))
        SetHelpLine(QStringLiteral("Произошла ошибка записи смещений в реест"));
}

void TfPrint::LoadOptionsFromRegistry()
{
    // Opened for reading, since loading changes nothing in the registry.
    TqvRegistry registry(KEY_READ);
    // Without the key the fields keep the values they already show.
    if (registry.OpenKey(kPrinterOffsetsKey, false) != 0) {
        WriteEvent(EVENTLOG_AUDIT_FAILURE, EventCategory::Registry, EventId::RegistryKeyUnavailable,
                   {kPrinterOffsetsKey});
        return;
    }
    if (!Guarded(QStringLiteral("FormPrint.TfPrint.LoadOptionsFromRegistry"), [&] {
            // Each setText runs aCmChangeExecute, so a stored 35 appears in the field as 20.
            for (const QString &name : PrinterOffsetNames())
                OffsetFields.value(name)->setText(QString::number(registry.ReadInteger(name)));
        }))
        SetHelpLine(QStringLiteral("Произошла ошибка загрузки смещений из рееста"));
}

// Fills the face of a voucher from printed_, which PrintReport must have set. It handles its own
// errors: they are logged and shown in the help line, and loadTemplate carries on.
void TfPrint::SetDateFaceAnother()
{
    try {
        if (!printed_)
            throw platform::Exception(QStringLiteral("Нет текущего карнета"));
        const CarnetReportData &data = *printed_;
        FillCarnetFace(report_, [&data](const QString &column) { return data.value(column); },
                       CarnetFaceKind::Voucher, false);
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("FormPrint.TfPrint.SetDateFaceAnother"), platform::errorMessage(e));
        SetHelpLine(QStringLiteral("Произошла ошибка при построении отчёта"));
    }
}

// Looks a field up by its full name. A name outside kOffsetRows throws here instead of leading to
// a null pointer.
int TfPrint::fieldValue(const QString &name) const
{
    QLineEdit *field = OffsetFields.value(name);
    if (!field)
        throw platform::ERangeError(QStringLiteral("Нет поля смещения %1").arg(name));
    return toInt(field->text());
}

// Loads the kind's template, fills its face and applies the offsets of the first sheet.
void TfPrint::loadTemplate(int kind, bool blank)
{
    platform::Report &report = report_;
    // On the second pass PrintReport has already replaced positions_, so the report would still
    // point to the destroyed object while the template loads.
    report.positions = nullptr;
    // The cover has a template of its own; the five voucher kinds share the other one.
    report.loadFromFile(platform::dataFolder() + QLatin1Char('/')
                        + (kind == 0 ? QStringLiteral("GreenFull.fr3") : QStringLiteral("AnotherFull.fr3")));
    printed_->attachTo(report);
    RegisterReportFunctions(report, context_);
    platform::ReportPage *face = report.findPage(QStringLiteral("Page1"));
    platform::ReportPage *back = report.findPage(QStringLiteral("Page2"));
    if (!face || !back)
        throw platform::EReportError(QStringLiteral("В шаблоне отчёта нет страниц Page1 и Page2"));
    // Saved from the freshly loaded page, before the offsets below change its margins. The report
    // and the context only borrow the object; PrintReport owns it and clears both pointers before
    // freeing it.
    positions_->SavePositions(*back);
    report.positions = positions_.get();
    context_->SavedPositions = positions_.get();
    if (kind == 0)
        SetDateFaceGreen(report_, printed_->carnet(), blank);
    else
        SetDateFaceAnother();
    // Offsets are added to the template's own margins. For kind 3 the prefix is "WhiteIn", so the
    // face takes vWhiteIn1 and gWhiteIn1, and the back vWhiteIn2 and gWhiteIn2.
    const QString prefix = QLatin1String(prefixOfDocType(kind));
    face->topMargin += fieldValue(QStringLiteral("v") + prefix + QLatin1Char('1'));
    face->leftMargin += fieldValue(QStringLiteral("g") + prefix + QLatin1Char('1'));
    back->topMargin += fieldValue(QStringLiteral("v") + prefix + QLatin1Char('2'));
    back->leftMargin += fieldValue(QStringLiteral("g") + prefix + QLatin1Char('2'));
}

// Prepares the document, settles the pages, asks with the print dialog and sends them. Returns
// true only when pages were handed to the printer; a cancelled dialog, no matching page or an
// error gives false. An empty page text means all pages.
bool TfPrint::PrintReport(bool blank, int kind, const QString &pages)
{
    bool started = false;
    positions_ = std::make_unique<TReportParams>();
    try {
        platform::Report &report = report_;
        printed_ = readCarnet();
        if (!printed_)
            throw platform::Exception(QStringLiteral("Нет текущего карнета"));
        loadTemplate(kind, blank);
        // Cleared so that the first pass can't pick up the count of an earlier document.
        context_->PreparedPageCount = 0;
        // This pass serves to find the number of pages, which can't be known until the report has
        // been laid out.
        bool prepared = Guarded(QStringLiteral("FormPrint.TfPrint.PrintReport"), [&] { report.prepare(); });
        if (prepared) {
            context_->PreparedPageCount = report.preparedPageCount();
            // The second pass starts from a reloaded template and new saved positions. Preparing
            // the old pages again would add the margin offsets twice.
            positions_ = std::make_unique<TReportParams>();
            loadTemplate(kind, blank);
            prepared = Guarded(QStringLiteral("FormPrint.TfPrint.PrintReport"), [&] { report.prepare(); });
        }
        if (prepared) {
            // The pages to print: the list, then the odd or even ones.
            const int count = report.preparedPageCount();
            // A malformed list throws, and the catch below ends the print before the dialog opens.
            QList<int> numbers = ParsePageList(pages);
            if (numbers.isEmpty())
                for (int p = 1; p <= count; ++p)
                    numbers << p;
            QList<int> chosen;
            // Pages past the end are dropped, and selection 2 keeps a page when it is not odd. For
            // the list 3-8, six prepared pages and even sides, 4 and 6 remain.
            for (int p : numbers)
                if (p <= count && (context_->PageSelection == 0 || (context_->PageSelection == 1) == (p % 2 == 1)))
                    chosen << p;
            QPrinter printer(QPrinter::HighResolution);
            if (report.printerName != QLatin1String("Default"))
                printer.setPrinterName(report.printerName);
            printer.setCopyCount(1);
            printer.setCollateCopies(true);
            QPrintDialog dialog(&printer, this);
            // With no page left the dialog isn't shown at all.
            if (!chosen.isEmpty() && platform::dialogs().exec(&dialog) == QDialog::Accepted) {
                // The dialog's range cuts the chosen pages further and counts in document pages,
                // not in places of the list: 2, 4, 6 with the range 3 to 6 leaves 4 and 6.
                if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
                    QList<int> ranged;
                    for (int p : chosen)
                        if (p >= printer.fromPage() && p <= printer.toPage())
                            ranged << p;
                    chosen = ranged;
                }
                // The range may have removed the last page, and then nothing is sent.
                if (!chosen.isEmpty()) {
                    platform::renderPages(printer, report.preparedPages(), chosen);
                    started = true;
                }
            }
        }
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("FormPrint.TfPrint.PrintReport"), platform::errorMessage(e));
        SetHelpLine(kPrintError);
        started = false;
    }
    // Runs after success and failure alike. The report outlives this call, so it must let go of
    // the positions and both data sets before the objects behind them are freed.
    report_.positions = nullptr;
    report_.setDataSet(kReportCarnetDataSet, nullptr);
    report_.setDataSet(kReportGoodsDataSet, nullptr);
    printed_.reset();
    context_->SavedPositions = nullptr;
    positions_.reset();
    return started;
}

// Logs the print, saves the offsets and starts PrintReport with the choices made in the view.
void TfPrint::ButtonPrintClick()
{
    if (!Guarded(QStringLiteral("FormPrint.TfPrint.ButtonPrintClick"), [&] {
            const std::unique_ptr<CarnetReportData> carnet = readCarnet();
            if (!carnet)
                throw platform::Exception(QStringLiteral("Нет текущего карнета"));
            const bool issued = carnet->carnet().STATUS == csIssued;
            const bool onBlank = ButtonCarnet->isChecked();
            // Printing on the blank has one event whatever the status; for a copy the event
            // depends on whether the carnet is issued.
            const quint32 id = onBlank ? EventId::BlankPrinted : (issued ? EventId::IssuedCopyPrinted : EventId::UnissuedCopyPrinted);
            WriteEvent(EVENTLOG_INFORMATION_TYPE, EventCategory::UserAction, id,
                       {CurrentUser().name, carnet->carnet().fullNumber(), QString()});
            // Text left in the disabled page field is ignored; the other choices pass an empty
            // list, and PageSelection picks the side.
            const QString pages = ButtonOncePage->isChecked() ? EditNumberPage->text() : QString();
            context_->PrintOnForm = onBlank;
            SaveOptionsToRegistry();
            // On false the help line is left alone, so an error message set by PrintReport stays
            // visible.
            if (PrintReport(context_->PrintOnForm, context_->PrintDocType, pages))
                SetHelpLine(QStringLiteral("Задание успешно добавлено в очередь принтера"));
        }))
        SetHelpLine(QStringLiteral("Произошла ошибка при добавлении задания в очередь"));
}
