#pragma once
// The data module: one instance (DM) owns every dataset of the main program for the whole run:
// the identity record, the workstation settings with the users, the dictionaries, the SQLite
// connection with the carnet list and the goods of the current carnet, the insert statements whose
// parameters are the edit buffer, and the scratch state of the coded-file writer.
//
// Every method catches its own exceptions, writes them with WriteErrorEvent under its qualified
// name ("DataModuleCarnet.TDM.LoadAll", ...) and returns a neutral result.
//
// The implementation is split by subject:
//   DataModuleCarnet.cpp          components, identity/workstation/dictionary files, saving
//   DataModuleCarnetDatabase.cpp  LoadAll's database half: creation, checks, conversion
//   DataModuleCarnetOptions.cpp   options, server answers, date bounds
//   DataModuleCarnetNumbering.cpp numbering, document check, status changes, template
#include "carnet/CarnetServices.h"
#include "carnet/CommonCarnet.h"
#include "carnet/EditBuffer.h"
#include "globals/TbqTransf.h"
#include "platform/ClientDataSet.h"
#include "platform/QueryParams.h"
#include "platform/ReportEngine.h"
#include "platform/SqlConnection.h"
#include "platform/SqlDataSet.h"
#include "store/CarnetList.h"
#include "store/CarnetRepository.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class TDatabaseCheck;

// The result of the document check: code 0 no remarks, 1 warnings only, 2 at least one error;
// the remark lines, each ended by "\r".
struct TStatusCheckError
{
    quint8 code = 0;
    QString text;
};

// An insert statement and its parameters (QueryInsC's parameters are the edit buffer).
struct TSqlCommand
{
    QString sql;
    platform::Params params;
};

class TDM : public QObject
{
    Q_OBJECT
public:
    // Builds the components (datasets with their fields, the connection, the queries); loads
    // nothing. DataModuleCreate() does the loading.
    explicit TDM(QObject *parent = nullptr);
    // DataModuleDestroy(): SaveAll.
    ~TDM() override;

    // ---- components
    platform::ClientDataSet cdsI;      // identity record (i.cod), nested L
    platform::ClientDataSet cdsK;      // workstation settings (k.cod), nested u = cdsUsers
    platform::ClientDataSet *cdsUsers; // users: id (autoinc), UserName, Password
    platform::ClientDataSet cdsC;      // holders (part 1) and representatives (part 2), nested u
    platform::ClientDataSet *cdsContact; // contacts of the current party
    platform::ClientDataSet cdsUse;    // goods (part 1) and intended-use (part 2) phrases
    platform::ClientDataSet cdsLangs;  // languages: LangId, Language, SummaTemplate
    platform::ClientDataSet cdsMoney;  // currencies: Money, nested MoneyL with LangId
    platform::ClientDataSet cdsCountry; // countries: code, name
    platform::ClientDataSet cdsSearchOptions; // search criteria for the search report

    platform::SqlConnection ASQLite3DBd; // data/Dozazi.sqb (or data/temp.sqb while converting)
    // The register's list over ASQLite3DBd: the carnets and the goods of the current one.
    store::CarnetList carnetList;
    // The list's two datasets, for the editor and the print until they take the carnet by id.
    platform::SqlDataSet &ASQC;         // the carnets; Tag = chosen serial
    platform::SqlDataSet &ASQG;         // the goods of the current carnet
    TSqlCommand QueryInsC;              // insert into Ccod; its parameters are the edit buffer
    TSqlCommand QueryInsG;              // insert into Gcod
    // The carnets of ASQLite3DBd and the editor's carnet, handed to the views by the start-up.
    store::CarnetRepository carnets;
    TEditBuffer editBuffer;
    TCarnetServices Services() { return {carnets, editBuffer, carnetList}; }
    int XMLDocTag = 0;                  // the version to stamp when a .cod file is written
    TbqTransformSource bqTransformSource;
    // The report engine the cover preview and the print view load their templates into.
    platform::Report frxReportCarnet;

    // ---- identity, workstation and dictionaries
    // Loads i.cod (exactly one record) and copies xoqn, NumLocale, usersOld into the run state;
    // sets NeedTerminate and tells the user when it cannot.
    void DataModuleCreate();
    void DataModuleDestroy();
    // Start-up's workstation step: loads k.cod into cdsK (chamber key, enciphered; the older
    // reader as fallback); when unreadable the file is kept as k.cod.bad, the user is told
    // "Пользователи утрачены. Будет создан новый файл." and an empty settings record is made.
    // Then copies the range and archive settings into the run state.
    void LoadWorkstationFile();
    // The chamber key (the identity record's xoqk); empty on failure.
    void GetKey(QByteArray &key);
    QByteArray GetKey();
    void Save(platform::ClientDataSet &ds);
    void Save(platform::ClientDataSet &ds, bool isCrypto, const QString &fileName);
    void Save();
    // Writes C.cod, Use.cod and k.cod, each only when this start loaded it.
    void SaveAll();
    // Posts the users and the workstation settings and writes k.cod at once (atomically): an
    // administrator's change must not wait for a clean exit.
    void SaveWorkstation();
    void CloseALL(bool isClose);
    bool CheckDupUser(const QString &name);
    void CheckEdit(platform::ClientDataSet &ds);
    void RichToWide(const platform::Field &field, const QString &targetName);
    void RcToWs(const platform::Field &field);
    void SupportInsert();
    // Both halves: dictionaries (drop-ins, LoadCodFile) then the database.
    void LoadAll();

    // ---- database (LoadAll's second half and its conversion)
    void LoadDatabase();

    // ---- options, server answers and date bounds
    void SaveOption(const QString &userName, const QString &paramName, const QString &value);
    void ReadOption(const QString &userName, const QString &paramName, QString &value);
    QString ReadOption(const QString &userName, const QString &paramName);
    // Raises the XML parser's error for an answer that is not well-formed.
    void GetErrorFromServer(const QString &answer, QString &text);
    // Raises "error in GetMinDateOfDocument" when the statement fails.
    quint32 GetMinDateOfDocument();
    qint32 GetMaxLastDate();

    // ---- numbering, document check and status changes
    void MaxNumberCarnetToTag();
    qint32 GetNewId();
    void CheckCert(TStatusCheckError &result);
    bool SetStatusCertificate(quint8 status);
    void Template();

    // ---- green cover (DataModuleCarnetReport.cpp)
    // Fills the cover's face objects from the current carnet; onForm hides every other object of
    // "Page1", so only the data prints onto the pre-printed cover.
    void SetDateFaceGreen(bool onForm);
    // Loads data/GreenFull.fr3 and shows the current carnet's cover in the preview.
    void ReportGreen();

    // ---- helpers shared by the parts above
    // The edit buffer's parameter of that name (raises EDatabaseError when absent).
    platform::Param &Buf(const QString &name) { return QueryInsC.params.paramByName(name); }
    // SaveOption's delete and insert inside the caller's transaction (raises on failure).
    void PutOption(const QString &userName, const QString &paramName, const QString &value);

    // SQLite or the session's check found the database damaged: nothing more is written into it,
    // and the program ends once the user has read why.
    bool DatabaseDamaged() const { return databaseDamaged_; }
    // This session's full check of the database (the start's, or the one run after it) finished
    // clean: only then does the close stamp the file.
    bool DatabaseChecked() const { return databaseChecked_; }

signals:
    // The current carnet changed: the main window refreshes its action states.
    void carnetChanged();

private:
    // At the end of a session on a proven database whose full check in this session finished
    // clean: the file's state is kept beside it, so the next open may skip reading every page
    // while the file is still in that state.
    void StampClosedDatabase();
    // The full check the start skipped, run in the session off the window's thread.
    void StartSessionCheck();
    void SessionCheckEnded(int verdict, const QString &why);
    // SQLite reported a damaged file somewhere in this process.
    void DatabaseDamageReported();
    void StopOnDamagedDatabase(const QString &why);
    bool databaseProven_ = false;
    bool databaseChecked_ = false;
    bool databaseDamaged_ = false;
    std::unique_ptr<TDatabaseCheck> databaseCheck_;
    // The files this start loaded (or made anew on purpose): only these are ever written.
    bool workstationLoaded_ = false;
    bool partiesLoaded_ = false;
    bool phrasesLoaded_ = false;

    void ASQLite3DBdBeforeConnect();
    // Loads one dictionary file: through the coded-file reader, else the older reader. Returns
    // false when the file is damaged or missing (the user was told and the event written).
    bool LoadCodFile(const QString &fileName, platform::ClientDataSet &ds, qint32 *version, bool fixXml);
    void ApplyDropIns();
};

// The one data module of the main program (null before start-up creates it).
extern TDM *DM;
