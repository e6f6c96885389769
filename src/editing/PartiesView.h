#pragma once
// The parties dictionary view fC: carnet holders (part 1) and representatives (part 2) with their
// names and addresses in English and French rich text and their contact persons, kept in the
// dictionaries' cdsC with the nested cdsContact and written to data/C.cod on "Сохранить". Opened
// modally for upkeep from the main menu or to pick a party from the editor and the search.
#include "editing/DictionaryView.h"

class QLabel;
class TDictionaries;
class QWidget;

class TfC : public TDictionaryView
{
    Q_OBJECT
public:
    // Part starts as the run state's HolderPart, so a plain factory can make the view.
    explicit TfC(TDictionaries &dictionaries, QWidget *parent = nullptr);
    ~TfC() override;

    // The part the next view opens on (1 holders, 2 representatives) and whether the last pick
    // picked a party.
    static inline qint32 HolderPart = 0;
    static inline bool HolderPicked = false;

    // Opens the view to pick a party of the part (1 holders, 2 representatives) for a carnet in
    // the language (1033, 1036) and frees it. True when a party was picked; its name (and
    // address) in that language then go into *name and *address (the current row of cdsC stays
    // there for the caller as well).
    static bool Pick(TDictionaries &dictionaries, int part, int langId, QWidget *parent = nullptr,
                     QByteArray *name = nullptr, QByteArray *address = nullptr);
    // Opens the view for upkeep of the part and frees it.
    static void Upkeep(TDictionaries &dictionaries, int part, QWidget *parent = nullptr);
    // The rich-text fields of a party's name and address in a language.
    static QString NameField(int langId);
    static QString AddressField(int langId);

    void aAddKExecute();
    void aDeleteKExecute();
    void aAddContactExecute();
    void aDeleteContactExecute();
    // Message 1446: the party list one row up (1) or down (2); 1447: the same for the contacts.
    void GetMessageGoBaseCF(int wParam);
    void GetMessageGoBaseCFA(int wParam);

    QAction *aAddK = nullptr;
    QAction *aDeleteK = nullptr;
    QAction *aAddContact = nullptr;
    QAction *aDeleteContact = nullptr;
    QLabel *StaticTextName = nullptr;
    DBRichEdit *DBRichName = nullptr;
    QWidget *PanelCRBottom = nullptr;
    DBRichEdit *DBRichAddress = nullptr;
    TqvDBGrid *DBGridContact = nullptr;

protected:
    void TntFormShow() override;
    void applyLanguage() override;
    QString searchField() const override;
    QString helpKeyword() const override;

private:
    platform::ClientDataSet *contacts() const;
};
