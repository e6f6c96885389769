#pragma once
// The country picker: the countries of the convention (the dictionaries' cdsCountry, read-only) in a grid; a
// double click picks the current row (CountryPicked) and closes, "Отмена" closes without a pick.
// The search boxes move to the first country whose value in the grid's selected column begins
// with (EditSearch) or contains (EditSubs) the typed text, case ignored.
//
// The opener sets TDictionaryView::PickMode and clears CountryPicked, runs the picker through
// platform::dialogs().exec() and, when CountryPicked is set, takes the current row's "code".
#include <QDialog>
#include <QPointer>

class QAction;
class QLineEdit;
class QToolBar;
class TDictionaries;
class TqvDBGrid;

namespace platform {
class ClientDataSet;
}

class TfCountry : public QDialog
{
    Q_OBJECT
public:
    // TntFormCreate: builds the view over the dictionaries' countries and restores its layout.
    explicit TfCountry(TDictionaries &dictionaries, QWidget *parent = nullptr);
    // TntFormDestroy: stores the layout.
    ~TfCountry() override;

    // Whether the last pick picked a country, and the control that receives its code (not owned).
    static inline bool CountryPicked = false;
    static inline QPointer<QWidget> CountryTarget;

    QToolBar *ToolBar = nullptr;
    QAction *aCancel = nullptr;
    TqvDBGrid *DBGridCountry = nullptr;
    QLineEdit *EditSearch = nullptr;
    QLineEdit *EditSubs = nullptr;

public slots:
    void aCancelExecute();
    void DBGridCountryDblClick();
    void EditSearchChange();
    void EditSubsChange();

protected:
    // TntFormShow: the pick hint in the main window's help line.
    void showEvent(QShowEvent *event) override;

private:
    // Locates the text in the selected column's field with the options; errors go to the log
    // under handlerName.
    void search(const QString &text, quint8 options, const QString &handlerName);

    platform::ClientDataSet &countries_;
};
