/*
 * Shows and edits one part of the parties in cdsC together with the contacts of the current party.
 * The constructor builds all widgets once for both parts and both languages; TntFormShow then sets
 * the titles and the filter for the part, and applyLanguage binds the rich editors and hides the
 * columns that do not apply. Pick and Upkeep open the view through ShowDictionary, passing the
 * static HolderPart and HolderPicked along. Pick afterwards reads its result from the current row
 * of cdsC, which outlives the view.
 */
#include "editing/PartiesView.h"

#include "carnet/CommonCarnet.h"
#include "carnet/Dictionaries.h"
#include "globals/grids/DataGrid.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kPrefix = QStringLiteral("ListCForm.TfC.");
// The list shows and searches these ws fields, while the editors work on the rc fields that
// NameField and AddressField name.
const QString kNameEn = QStringLiteral("wsNameEn");
const QString kAddressEn = QStringLiteral("wsAddressEn");
const QString kNameFr = QStringLiteral("wsNameFr");
const QString kAddressFr = QStringLiteral("wsAddressFr");

// The button takes its caption, tooltip and enabled state from the action and triggers it, so
// changes are made on the action alone.
QToolButton *buttonFor(QAction *action, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

// DBGridMain, aSave and aCancel come from the base class, so they are only configured and placed
// here.
TfC::TfC(TDictionaries &dictionaries, QWidget *parent)
    : TDictionaryView(kPrefix, dictionaries, dictionaries.cdsC, QStringLiteral("C"), TfC::HolderPicked, parent)
{
    setObjectName(QStringLiteral("fC"));
    // Read once at construction: HolderPart has to be set before the view is made, and a later
    // change does not reach this view.
    Part = TfC::HolderPart;
    boldHandler_ = QStringLiteral("ToolButtonBoldClick");

    guarded(QStringLiteral("TntFormCreate"), [this] {
        aSave->setToolTip(QStringLiteral("Подтвердить изменения"));
        aCancel->setToolTip(QStringLiteral("Проигнорировать изменения"));
        aAddK = newAction(QStringLiteral("Новый"), "aAddK", QStringLiteral("Добавить контрагента"), &TfC::aAddKExecute);
        aDeleteK = newAction(QStringLiteral("Удалить"), "aDeleteK", QStringLiteral("Удаление"), &TfC::aDeleteKExecute);
        aAddContact = newAction(QStringLiteral("Новый контакт"), "aAddContact", QStringLiteral("Добавить контакт"),
                                &TfC::aAddContactExecute);
        aDeleteContact = newAction(QStringLiteral("Удалить контакт"), "aDeleteContact",
                                   QStringLiteral("Удалить контакт"), &TfC::aDeleteContactExecute);

        auto *root = new QVBoxLayout(this);
        root->setContentsMargins(0, 0, 0, 0);
        root->addWidget(buildToolBar({aAddK, aDeleteK}, 10));

        auto *vertical = new QSplitter(Qt::Vertical, this);
        vertical->setObjectName(QStringLiteral("SplitterMain"));
        root->addWidget(vertical, 1);
        auto *top = new QSplitter(Qt::Horizontal, vertical);
        top->setObjectName(QStringLiteral("SplitterTop"));

        // Upper left: the parties and the search boxes.
        auto *left = new QWidget(top);
        left->setObjectName(QStringLiteral("PanelCLeft"));
        auto *leftLayout = new QVBoxLayout(left);
        DBGridMain->setParent(left);
        leftLayout->addWidget(DBGridMain, 1);
        leftLayout->addLayout(searchBoxes(left, QStringLiteral("Ищет совпадение фразы с началом выделенной колонки"),
                                          QStringLiteral("Ищет совпадение фразы по всему тексту")));

        // Upper right: the name, and the address of a holder.
        auto *right = new QWidget(top);
        right->setObjectName(QStringLiteral("PanelCRight"));
        auto *rightLayout = new QVBoxLayout(right);
        StaticTextName = new QLabel(right);
        StaticTextName->setObjectName(QStringLiteral("StaticTextName"));
        rightLayout->addWidget(StaticTextName);
        DBRichName = new DBRichEdit(right);
        DBRichName->setObjectName(QStringLiteral("DBRichName"));
        DBRichName->setToolTip(QStringLiteral("Наименование"));
        rightLayout->addWidget(DBRichName, 1);
        // The address caption and editor share one container, so applyLanguage can hide both at
        // once for representatives.
        PanelCRBottom = new QWidget(right);
        PanelCRBottom->setObjectName(QStringLiteral("PanelCRBottom"));
        auto *addressLayout = new QVBoxLayout(PanelCRBottom);
        addressLayout->setContentsMargins(0, 0, 0, 0);
        addressLayout->addWidget(new QLabel(QStringLiteral("Адрес"), PanelCRBottom));
        DBRichAddress = new DBRichEdit(PanelCRBottom);
        DBRichAddress->setObjectName(QStringLiteral("DBRichAddress"));
        DBRichAddress->setToolTip(QStringLiteral("Адрес"));
        addressLayout->addWidget(DBRichAddress, 1);
        rightLayout->addWidget(PanelCRBottom, 1);

        // Lower part: the contacts of the current party, edited in the cells.
        auto *bottom = new QWidget(vertical);
        bottom->setObjectName(QStringLiteral("PanelContacts"));
        auto *bottomLayout = new QVBoxLayout(bottom);
        bottomLayout->addWidget(new QLabel(QStringLiteral("Контакты"), bottom));
        DBGridContact = new TqvDBGrid(bottom);
        DBGridContact->setObjectName(QStringLiteral("DBGridContact"));
        bottomLayout->addWidget(DBGridContact, 1);
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(buttonFor(aAddContact, bottom));
        buttons->addWidget(buttonFor(aDeleteContact, bottom));
        buttons->addStretch(1);
        bottomLayout->addLayout(buttons);

        // The list only selects a party; its texts are changed in the rich editors on the right.
        DBGridMain->setReadOnly(true);
        DBGridMain->setDataSet(&dictionaries_.cdsC);
        // All four columns are created here and none is removed later. applyLanguage only shows or
        // hides them, so their indexes stay the same. The width loop below has to follow, as it
        // runs over the existing columns.
        DBGridMain->setColumns({TqvColumn(kNameEn, QStringLiteral("Наименование En")),
                                TqvColumn(kAddressEn, QStringLiteral("Адрес En")),
                                TqvColumn(kNameFr, QStringLiteral("Наименование Fr")),
                                TqvColumn(kAddressFr, QStringLiteral("Адрес Fr"))});
        for (int c = 0; c < DBGridMain->columnCount(); ++c)
            DBGridMain->setColumnWidth(c, 200);
        drawSingleLine(DBGridMain, QStringLiteral("DBGridMainDrawColumnCell"));
        watchWheel(DBGridMain, QStringLiteral("DBGridMainMouseWheel"), [this](int wParam) { GetMessageGoBaseCF(wParam); });

        DBGridContact->setReadOnly(false);
        // Row selection is off so that a single cell can be the current one and be typed into.
        DBGridContact->setRowSelect(false);
        // Unlike cdsC, cdsContact is a pointer and may be null. The contact grid then has no data,
        // and the contact handlers do nothing.
        if (dictionaries_.cdsContact)
            DBGridContact->setDataSet(dictionaries_.cdsContact);
        watchWheel(DBGridContact, QStringLiteral("DBGridContactMouseWheel"),
                   [this](int wParam) { GetMessageGoBaseCFA(wParam); });

        addRichField(DBRichName);
        addRichField(DBRichAddress);
        resize(900, 600);
    });
    // Comes last, so that the default column widths and the 900 by 600 size above cannot overwrite
    // a restored layout.
    restoreLayout();
}

TfC::~TfC() = default;

// French is the special case and every other id gives English: 1036 yields rcNameFr, 1033 yields
// rcNameEn. AddressField follows the same rule.
QString TfC::NameField(int langId)
{
    return langId == 1036 ? QStringLiteral("rcNameFr") : QStringLiteral("rcNameEn");
}

QString TfC::AddressField(int langId)
{
    return langId == 1036 ? QStringLiteral("rcAddressFr") : QStringLiteral("rcAddressEn");
}

platform::ClientDataSet *TfC::contacts() const
{
    return dictionaries_.cdsContact;
}

// Prepares the view for its part before the language is applied. A part other than 1 or 2 keeps
// the existing titles but is still used as the filter.
void TfC::TntFormShow()
{
    if (Part == 1) {
        setWindowTitle(QStringLiteral("Держатели"));
        StaticTextName->setText(QStringLiteral("Держатель"));
    } else if (Part == 2) {
        setWindowTitle(QStringLiteral("Представители"));
        StaticTextName->setText(QStringLiteral("Представитель"));
    }
    // Holders and representatives share cdsC, and this filter is what keeps the other part out of
    // the list.
    if (dataSet_)
        dataSet_->setFilter({{QStringLiteral("part"), Part}});
    prepareLanguageButtons();
    showHelpLine();
    // The French button decides and English is set to its opposite, so exactly one of the two is
    // checked when the language is applied.
    aEnglish->setChecked(!aFrench->isChecked());
    aLanguageExecute();
}

// For part 2 in French (1036) only the French name column stays visible: both address columns and
// the address panel are hidden, since they need part 1.
void TfC::applyLanguage()
{
    // The rows stay; the language chooses the fields edited and the columns shown.
    const bool french = LangId == 1036;
    const bool holders = Part == 1;
    if (dataSet_) {
        // Both editors are rebound at each change of language; otherwise typing would still go
        // into the fields of the previous one.
        DBRichName->setDataSource(dataSet_, NameField(LangId));
        DBRichAddress->setDataSource(dataSet_, AddressField(LangId));
    }
    const QList<QPair<QString, bool>> shown{{kNameEn, !french},
                                            {kNameFr, french},
                                            {kAddressEn, holders && !french},
                                            {kAddressFr, holders && french}};
    for (const auto &column : shown)
        DBGridMain->setColumnVisible(DBGridMain->columnOfField(column.first), column.second);
    PanelCRBottom->setVisible(holders);
}

// The hidden-column test matters after a language change. If the English address was selected and
// French is now on, that column is hidden and the search falls back to wsNameFr.
QString TfC::searchField() const
{
    // The column the user selected in the grid, else the name in the current language.
    const QModelIndex current = DBGridMain->currentIndex();
    if (current.isValid() && current.column() < DBGridMain->columnCount() && !DBGridMain->isColumnHidden(current.column()))
        return DBGridMain->column(current.column()).FieldName;
    return LangId == 1036 ? kNameFr : kNameEn;
}

QString TfC::helpKeyword() const
{
    return QStringLiteral("spiskikontr");
}

// The new row gets the view's part, because with any other value the filter would keep it out of
// the list.
void TfC::aAddKExecute()
{
    insertFirst(QStringLiteral("aAddKExecute"), {{QStringLiteral("part"), Part}});
}

// The contacts go first, while the party they belong to is still the current row; once it is
// deleted, cdsContact would no longer stand for them. After each deletion the next contact moves
// up, so three contacts take three passes. Without a current record only the menu is hidden.
void TfC::aDeleteKExecute()
{
    guarded(QStringLiteral("aDeleteKExecute"), [this] {
        if (hasRecord()) {
            if (platform::ClientDataSet *c = contacts()) {
                c->first();
                while (!c->isEmpty())
                    c->deleteRecord();
            }
            dataSet_->deleteRecord();
        }
        aHideMenuExecute();
    });
}

// Adds an empty row to the contacts, to be filled in the grid cells.
void TfC::aAddContactExecute()
{
    guarded(QStringLiteral("aAddContactExecute"), [this] {
        if (platform::ClientDataSet *c = contacts())
            c->append();
        aHideMenuExecute();
    });
}

void TfC::aDeleteContactExecute()
{
    guarded(QStringLiteral("aDeleteContactExecute"), [this] {
        platform::ClientDataSet *c = contacts();
        // The Insert test covers a first contact that was appended but not yet stored: the set can
        // still count as empty then, and the row can be dropped all the same.
        if (c && (!c->isEmpty() || c->state() == platform::DataSetState::Insert))
            c->deleteRecord();
        aHideMenuExecute();
    });
}

void TfC::GetMessageGoBaseCF(int wParam)
{
    if (dataSet_)
        moveRow(*dataSet_, wParam, QStringLiteral("GetMessageGoBaseCF"));
}

// The wheel over the contact grid moves only within the contacts; the party list keeps its row.
void TfC::GetMessageGoBaseCFA(int wParam)
{
    if (platform::ClientDataSet *c = contacts())
        moveRow(*c, wParam, QStringLiteral("GetMessageGoBaseCFA"));
}

// When nothing is picked it returns before touching *name and *address, so the caller's values
// survive. Either pointer may be null if that text is not wanted. For 1036 the bytes come from
// rcNameFr and rcAddressFr.
bool TfC::Pick(TDictionaries &dictionaries, int part, int langId, QWidget *parent, QByteArray *name,
               QByteArray *address)
{
    if (!ShowDictionary<TfC>(dictionaries, true, part, langId, TfC::HolderPart, TfC::HolderPicked, parent,
                             kPrefix + QStringLiteral("Pick")))
        return false;
    auto bytes = [&dictionaries](const QString &field) {
        // A field that cannot be found gives empty bytes, and Pick still returns true.
        const platform::Field f = dictionaries.cdsC.findField(field);
        return f.isValid() ? f.asBytes() : QByteArray();
    };
    if (name)
        *name = bytes(NameField(langId));
    if (address)
        *address = bytes(AddressField(langId));
    return true;
}

// Same route as Pick, but with the pick flag false and 0 in place of a language; the result is
// ignored.
void TfC::Upkeep(TDictionaries &dictionaries, int part, QWidget *parent)
{
    ShowDictionary<TfC>(dictionaries, false, part, 0, TfC::HolderPart, TfC::HolderPicked, parent, kPrefix + QStringLiteral("Upkeep"));
}
