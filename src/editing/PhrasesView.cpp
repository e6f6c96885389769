/*
 * Shows and edits the phrases of cdsUse, either goods (part 1) or uses (part 2). Each row holds
 * its text in one language, so switching the language changes the filter and thus the rows, not
 * the columns or the bound field. The constructor builds the widgets and binds the editor once;
 * TntFormShow sets the titles and starts the language step. Pick and Upkeep open the view through
 * ShowDictionary with the static PhrasePart and PhrasePicked, and Pick then reads the phrase from
 * the current row of cdsUse.
 */
#include "editing/PhrasesView.h"

#include "carnet/CommonCarnet.h"
#include "carnet/Dictionaries.h"
#include "globals/grids/DataGrid.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QLabel>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString kPrefix = QStringLiteral("UseForm.TfUse.");
// rcName is the rich text that is edited and that Pick returns; wsName is what the list shows and
// the search uses.
const QString kRcName = QStringLiteral("rcName");
const QString kWsName = QStringLiteral("wsName");

} // namespace

TfUse::TfUse(TDictionaries &dictionaries, QWidget *parent)
    : TDictionaryView(kPrefix, dictionaries, dictionaries.cdsUse, QStringLiteral("Use"), TfUse::PhrasePicked, parent)
{
    setObjectName(QStringLiteral("fUse"));
    setWindowTitle(QStringLiteral("Предполагаемое использование"));
    // Read once, so PhrasePart has to be set before the view is made.
    Part = TfUse::PhrasePart;
    boldHandler_ = QStringLiteral("CurrText");

    guarded(QStringLiteral("TntFormCreate"), [this] {
        aAdd = newAction(QStringLiteral("Новый"), "aAdd", QString(), &TfUse::aAddExecute);
        aDelete = newAction(QStringLiteral("Удалить"), "aDelete", QString(), &TfUse::aDeleteExecute);

        auto *root = new QVBoxLayout(this);
        root->setContentsMargins(0, 0, 0, 0);
        root->addWidget(buildToolBar({aAdd, aDelete}, 9));

        auto *splitter = new QSplitter(Qt::Horizontal, this);
        splitter->setObjectName(QStringLiteral("SplitterMain"));
        root->addWidget(splitter, 1);

        auto *left = new QWidget(splitter);
        left->setObjectName(QStringLiteral("PanelLeft"));
        auto *leftLayout = new QVBoxLayout(left);
        StaticTextList = new QLabel(left);
        StaticTextList->setObjectName(QStringLiteral("StaticTextList"));
        leftLayout->addWidget(StaticTextList);
        DBGridMain->setParent(left);
        leftLayout->addWidget(DBGridMain, 1);

        auto *right = new QWidget(splitter);
        right->setObjectName(QStringLiteral("PanelRight"));
        auto *rightLayout = new QVBoxLayout(right);
        auto *editHere = new QLabel(QStringLiteral("Редактируем здесь!"), right);
        editHere->setObjectName(QStringLiteral("StaticTextEdit"));
        rightLayout->addWidget(editHere);
        DBRichName = new DBRichEdit(right);
        DBRichName->setObjectName(QStringLiteral("DBRichName"));
        rightLayout->addWidget(DBRichName, 1);
        rightLayout->addLayout(searchBoxes(right, QStringLiteral("Ищет совпадение фразы с началом  текста в колонке"),
                                           QStringLiteral("Ищет фразу по всему тексту колонки")));
        // Equal factors make the list and the editor share extra width evenly when the window
        // grows.
        splitter->setStretchFactor(0, 1);
        splitter->setStretchFactor(1, 1);

        // The grey list is where a pick is made by a double click.
        DBGridMain->setReadOnly(true);
        // Works on a copy of the grid's palette, so only the Base colour differs from the default.
        QPalette grey = DBGridMain->palette();
        grey.setColor(QPalette::Base, QColor(Qt::lightGray));
        DBGridMain->setPalette(grey);
        DBGridMain->setDataSet(&dictionaries_.cdsUse);
        DBGridMain->setColumns({TqvColumn(kWsName, QStringLiteral("Описание"))});
        drawSingleLine(DBGridMain, QStringLiteral("DBGridMainDrawColumnCell"));
        watchWheel(DBGridMain, QStringLiteral("DBGridMainMouseWheel"), [this](int wParam) { GetMessageGoBaseUse(wParam); });

        // One binding is enough for both languages, because rcName is the text field of every row
        // whatever its LangId.
        DBRichName->setDataSource(&dictionaries_.cdsUse, kRcName);
        addRichField(DBRichName);
        resize(760, 480);
    });
    // Follows the default size set above, which would otherwise overwrite a restored one.
    restoreLayout();
}

TfUse::~TfUse() = default;

// Unlike the titles, the filter is not set here, because it also needs the language and so belongs
// to applyLanguage. A part other than 1 or 2 keeps the constructor's title.
void TfUse::TntFormShow()
{
    if (Part == 1) {
        setWindowTitle(QStringLiteral("Товары"));
        StaticTextList->setText(QStringLiteral("Товар"));
    } else if (Part == 2) {
        setWindowTitle(QStringLiteral("Использование"));
        StaticTextList->setText(QStringLiteral("Использование"));
    }
    prepareLanguageButtons();
    // English becomes the opposite of French, so exactly one button is checked before the language
    // is applied.
    aEnglish->setChecked(!aFrench->isChecked());
    aLanguageExecute();
    showHelpLine();
}

// Both conditions must hold: part 1 with LangId 1036 lists only the French goods phrases.
void TfUse::applyLanguage()
{
    if (dataSet_)
        dataSet_->setFilter({{QStringLiteral("part"), Part}, {QStringLiteral("LangId"), LangId}});
}

QString TfUse::searchField() const
{
    return kWsName;
}

// Part 1 has its own help page; any other part gets the one for uses.
QString TfUse::helpKeyword() const
{
    return Part == 1 ? QStringLiteral("tovar") : QStringLiteral("ispolzov");
}

// Part and language are filled in to match the current filter, without which the new row would not
// appear in the list. Both text fields start empty.
void TfUse::aAddExecute()
{
    insertFirst(QStringLiteral("aAddExecute"), {{QStringLiteral("part"), Part},
                                                {QStringLiteral("LangId"), LangId},
                                                {kRcName, QByteArray("")},
                                                {kWsName, QString()}});
}

// With no current record nothing is deleted, but the menu is still hidden.
void TfUse::aDeleteExecute()
{
    guarded(QStringLiteral("aDeleteExecute"), [this] {
        if (hasRecord())
            dataSet_->deleteRecord();
        aHideMenuExecute();
    });
}

void TfUse::GetMessageGoBaseUse(int wParam)
{
    if (dataSet_)
        moveRow(*dataSet_, wParam, QStringLiteral("GetMessageGoBaseUse"));
}

// Returns before touching *phrase when nothing is picked, and accepts a null pointer from a caller
// that only needs the answer or the current row. A missing rcName field gives empty bytes and
// still counts as a pick.
bool TfUse::Pick(TDictionaries &dictionaries, int part, int langId, QWidget *parent, QByteArray *phrase)
{
    if (!ShowDictionary<TfUse>(dictionaries, true, part, langId, TfUse::PhrasePart, TfUse::PhrasePicked, parent, kPrefix + QStringLiteral("Pick")))
        return false;
    if (phrase) {
        const platform::Field f = dictionaries.cdsUse.findField(kRcName);
        *phrase = f.isValid() ? f.asBytes() : QByteArray();
    }
    return true;
}

// Opens the same view without picking; 0 stands in place of a language and the result is ignored.
void TfUse::Upkeep(TDictionaries &dictionaries, int part, QWidget *parent)
{
    ShowDictionary<TfUse>(dictionaries, false, part, 0, TfUse::PhrasePart, TfUse::PhrasePicked, parent, kPrefix + QStringLiteral("Upkeep"));
}
