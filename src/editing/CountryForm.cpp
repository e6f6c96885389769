/*
 * Lets the user choose a row of the shared country dataset and leaves the result in two places,
 * the static CountryPicked and the dataset's current row, which the opener reads once the dialog
 * has closed. Typing in a search box moves that same current row through search(), so a search
 * already changes what the opener would read. The handler bodies run under Guarded, named from
 * kPrefix plus the handler, so a logged error tells where it arose. The constructor ends by
 * restoring the stored layout and the destructor stores it again.
 */
#include "editing/CountryForm.h"

#include "carnet/CommonCarnet.h"
#include "carnet/Dictionaries.h"
#include "carnet/GuardedHandler.h"
#include "carnet/HelpLine.h"
#include "globals/DataSetRoutines.h"
#include "globals/grids/DataGrid.h"
#include "globals/FormLayoutStore.h"
#include "platform/Exception.h"

#include <QAction>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

const QString kPrefix = QStringLiteral("CountryForm.TfCountry.");

template <typename Body>
void guarded(const QString &handler, Body &&body)
{
    Guarded(kPrefix + handler, std::forward<Body>(body));
}

// The column title: the field's label when the dictionary gives one.
QString titleOf(const platform::ClientDataSet &countries, const QString &fieldName)
{
    // A field the dataset does not have gives its own name as the title, so the column still gets
    // a heading.
    const platform::Field field = countries.findField(fieldName);
    return field.isValid() ? field.displayLabel() : fieldName;
}

} // namespace

// countries_ refers to the dictionaries' own dataset, not to a copy: the dictionaries must outlive
// the dialog, and the row left current here stays current for the opener.
TfCountry::TfCountry(TDictionaries &dictionaries, QWidget *parent) : QDialog(parent), countries_(dictionaries.cdsCountry)
{
    setObjectName(QStringLiteral("fCountry"));
    setWindowTitle(QStringLiteral("Страны, подписавшие соглашение"));
    resize(720, 480);
    auto *layout = new QVBoxLayout(this);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    aCancel = new QAction(QStringLiteral("Отмена"), this);
    aCancel->setObjectName(QStringLiteral("aCancel"));
    aCancel->setToolTip(QStringLiteral("Нажмите для отказа от выбора"));
    ToolBar->addAction(aCancel);
    layout->addWidget(ToolBar);

    DBGridCountry = new TqvDBGrid(this);
    DBGridCountry->setObjectName(QStringLiteral("DBGridCountry"));
    DBGridCountry->setReadOnly(true);
    QPalette palette = DBGridCountry->palette();
    palette.setColor(QPalette::Base, QColor(255, 251, 240)); // cream
    DBGridCountry->setPalette(palette);
    TqvColumn code(QStringLiteral("code"), titleOf(countries_, QStringLiteral("code")));
    code.Width = 48;
    // The dictionary gives the name field no label of its own.
    TqvColumn name(QStringLiteral("name"), QStringLiteral("Страна"));
    name.Width = 609;
    // The order matters: the name is column 1, the index the constructor selects further down.
    DBGridCountry->setColumns({code, name});
    DBGridCountry->setDataSet(&countries_);
    layout->addWidget(DBGridCountry, 1);

    auto *searches = new QGridLayout;
    auto *searchLabel = new QLabel(QStringLiteral("Поиск от начала"), this);
    searchLabel->setObjectName(QStringLiteral("LabelSearch"));
    EditSearch = new QLineEdit(this);
    EditSearch->setObjectName(QStringLiteral("EditSearch"));
    EditSearch->setToolTip(QStringLiteral("Ищет совпадение фразы с началом выделенной колонки"));
    searchLabel->setBuddy(EditSearch);
    auto *subsLabel = new QLabel(QStringLiteral("Поиск везде"), this);
    subsLabel->setObjectName(QStringLiteral("LabelSubs"));
    EditSubs = new QLineEdit(this);
    EditSubs->setObjectName(QStringLiteral("EditSubs"));
    EditSubs->setToolTip(QStringLiteral("Ищет совпадение фразы по всему тексту выделенной колонки"));
    subsLabel->setBuddy(EditSubs);
    searches->addWidget(searchLabel, 0, 0);
    searches->addWidget(EditSearch, 1, 0);
    searches->addWidget(subsLabel, 0, 1);
    searches->addWidget(EditSubs, 1, 1);
    layout->addLayout(searches);

    connect(aCancel, &QAction::triggered, this, &TfCountry::aCancelExecute);
    connect(DBGridCountry, &QAbstractItemView::doubleClicked, this, &TfCountry::DBGridCountryDblClick);
    // textEdited comes only from the user's typing, so text set by code starts no search.
    connect(EditSearch, &QLineEdit::textEdited, this, &TfCountry::EditSearchChange);
    connect(EditSubs, &QLineEdit::textEdited, this, &TfCountry::EditSubsChange);

    // The searches look in the selected column; users look countries up by name, so it starts
    // selected (a click on a code selects the codes).
    if (countries_.recNo() > 0 && DBGridCountry->model())
        DBGridCountry->setCurrentIndex(DBGridCountry->model()->index(countries_.recNo() - 1, 1));

    guarded(QStringLiteral("TntFormCreate"), [this] { RestoreLayout(this); });
}

TfCountry::~TfCountry()
{
    // StoreLayout reports failure by its result and a text; throwing the text inside the guarded
    // body gets it logged like other errors while keeping it from leaving the destructor.
    guarded(QStringLiteral("TntFormDestroy"), [this] {
        QString error;
        if (!StoreLayout(this, &error))
            throw platform::Exception(error);
    });
}

void TfCountry::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    guarded(QStringLiteral("TntFormShow"),
            [] { SetHelpLine(QStringLiteral("Произведите выбор двойным щелчком мыши по серому полю!")); });
}

void TfCountry::aCancelExecute()
{
    guarded(QStringLiteral("aCancelExecute"), [this] {
        // Set before reject() ends the dialog, as the opener looks at the flag afterwards. Escape
        // and the title bar do not come through here, so the opener has to clear the flag
        // beforehand.
        TfCountry::CountryPicked = false;
        reject();
    });
}

void TfCountry::DBGridCountryDblClick()
{
    guarded(QStringLiteral("DBGridCountryDblClick"), [this] {
        // The clicked cell is not passed on: what counts as picked is the dataset's current row,
        // together with this flag.
        TfCountry::CountryPicked = true;
        accept();
    });
}

void TfCountry::EditSearchChange()
{
    search(EditSearch->text(), loCaseInsensitive | loPartialKey, QStringLiteral("EditSearchChange"));
}

void TfCountry::EditSubsChange()
{
    search(EditSubs->text(), loCaseInsensitive | loAnywhere, QStringLiteral("EditSubsChange"));
}

void TfCountry::search(const QString &text, quint8 options, const QString &handlerName)
{
    guarded(handlerName, [&] {
        // Without a current cell column() is -1, which becomes 0, the code column. With the name
        // column selected the index is 1 and the search looks in "name".
        const int column = qMax(0, DBGridCountry->currentIndex().column());
        // Also covers a grid without columns, where 0 >= 0 leaves before column() is asked for
        // one.
        if (column >= DBGridCountry->columnCount())
            return;
        LocateByKey(countries_, DBGridCountry->column(column).FieldName, text, options);
    });
}
