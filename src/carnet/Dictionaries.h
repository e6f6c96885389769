#pragma once
// The dictionaries of the main program: parties (C.cod, with their contacts), phrases (Use.cod),
// languages, currencies and countries. Loaded at the start through the coded-file reader (the
// older reader as fallback) after the newer drop-in files took their places; the parties and
// phrases are written back on save, and only when this start loaded them.
//
// Errors are written under the data module's place names ("DataModuleCarnet.TDM.RcToWs", ...).
#include "globals/LegacyCodedFile.h"
#include "platform/ClientDataSet.h"

#include <QString>

class TWorkstation;

class TDictionaries
{
public:
    // The files are read and written with the workstation's chamber key.
    explicit TDictionaries(TWorkstation &workstation);
    TDictionaries(const TDictionaries &) = delete;
    TDictionaries &operator=(const TDictionaries &) = delete;

    platform::ClientDataSet cdsC;                  // holders (part 1) and representatives (part 2), nested u
    platform::ClientDataSet *cdsContact = nullptr; // contacts of the current party
    platform::ClientDataSet cdsUse;                // goods (part 1) and intended-use (part 2) phrases
    platform::ClientDataSet cdsLangs;              // languages: LangId, Language, SummaTemplate
    platform::ClientDataSet cdsMoney;              // currencies: Money, nested MoneyL with LangId
    platform::ClientDataSet cdsCountry;            // countries: code, name

    // Puts the drop-ins in place and loads every dictionary. A missing language, currency or
    // country file sets NeedTerminate (the user is told); a damaged party or phrase file is kept
    // aside as name.bad and replaced in memory by its empty start file. Raises when even that fails.
    void Load();
    // Posts the parties and the phrases.
    void Post();
    // Posts the dataset and writes it to data/<fileName>.cod (plain).
    void SaveFile(platform::ClientDataSet &ds, const QString &fileName);
    // Posts the dataset's pending row and merges its change log.
    void Post(platform::ClientDataSet &ds);
    // Writes C.cod and Use.cod, each only when this start loaded it.
    void SaveFiles();
    void Close();

    // The rich-text field's plain text into targetName (empty: "ws" + the rest of the name).
    void RichToWide(const platform::Field &field, const QString &targetName);
    void RcToWs(const platform::Field &field);

private:
    void ApplyDropIns();
    // Loads one dictionary file: through the coded-file reader, else the older reader. Returns
    // false when the file is damaged or missing (the user was told and the event written).
    bool LoadCodFile(const QString &fileName, platform::ClientDataSet &ds, qint32 *version, bool fixXml);
    bool bindContacts();
    void applyDisplayProperties();

    TWorkstation &workstation_;
    TbqTransformSource olderReader_;
    bool partiesLoaded_ = false;
    bool phrasesLoaded_ = false;
};
