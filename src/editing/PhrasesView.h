#pragma once
// The phrase dictionary view fUse: goods descriptions (part 1) and intended-use texts (part 2) in
// rich text, each for one carnet language, kept in the dictionaries' cdsUse and written to
// data/Use.cod on "Сохранить". Opened modally for upkeep from the main menu or to pick a phrase
// from the editor and the search.
#include "editing/DictionaryView.h"

class QLabel;
class TDictionaries;

class TfUse : public TDictionaryView
{
    Q_OBJECT
public:
    // Part starts as the run state's PhrasePart, so a plain factory can make the view.
    explicit TfUse(TDictionaries &dictionaries, QWidget *parent = nullptr);
    ~TfUse() override;

    // The part the next view opens on (1 goods, 2 intended use), whether the last pick picked a
    // phrase, and the control that receives a picked goods phrase (not owned).
    static inline qint32 PhrasePart = 0;
    static inline bool PhrasePicked = false;
    static inline QPointer<QWidget> PhraseTarget;

    // Opens the view to pick a phrase of the part (1 goods, 2 intended use) in the language
    // (1033, 1036) and frees it. True when a phrase was picked; its rich text then goes into
    // *phrase (the current row of cdsUse stays there for the caller as well).
    static bool Pick(TDictionaries &dictionaries, int part, int langId, QWidget *parent = nullptr,
                     QByteArray *phrase = nullptr);
    // Opens the view for upkeep of the part and frees it.
    static void Upkeep(TDictionaries &dictionaries, int part, QWidget *parent = nullptr);

    void aAddExecute();
    void aDeleteExecute();
    // Message 1448: wParam 1 moves the list one row up, 2 one row down.
    void GetMessageGoBaseUse(int wParam);

    QAction *aAdd = nullptr;
    QAction *aDelete = nullptr;
    QLabel *StaticTextList = nullptr;
    DBRichEdit *DBRichName = nullptr;

protected:
    void TntFormShow() override;
    void applyLanguage() override;
    QString searchField() const override;
    QString helpKeyword() const override;
};
