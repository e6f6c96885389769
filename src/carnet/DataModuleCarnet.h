#pragma once
// The data module: one instance (DM) owns the services of the main program for the whole run:
// the workstation (identity record, settings with the users), the dictionaries, the SQLite
// connection with the carnet list and the goods of the current carnet, the carnet repository with
// the edit buffer, and the scratch state of the coded-file writer.
//
// Every method catches its own exceptions, writes them with WriteErrorEvent under its qualified
// name ("DataModuleCarnet.TDM.LoadAll", ...) and returns a neutral result.
//
// The implementation is split by subject:
//   DataModuleCarnet.cpp          components, the identity file, loading and saving the services
//   DataModuleCarnetDatabase.cpp  LoadAll's database half: creation, checks, conversion
//   DataModuleCarnetOptions.cpp   options, server answers, date bounds
//   DataModuleCarnetNumbering.cpp numbering, document check, status changes, template
#include "carnet/CarnetServices.h"
#include "carnet/CommonCarnet.h"
#include "carnet/Dictionaries.h"
#include "carnet/EditBuffer.h"
#include "globals/LegacyCodedFile.h"
#include "carnet/Workstation.h"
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
    // The identity record, the workstation settings and the users; the dictionaries read their
    // files with its chamber key, so it comes first.
    TWorkstation workstation;
    TDictionaries dictionaries;
    platform::ClientDataSet cdsSearchOptions; // search criteria for the search report

    platform::SqlConnection ASQLite3DBd; // data/Dozazi.sqb (or data/temp.sqb while converting)
    // The register's list over ASQLite3DBd: the carnets and the goods of the current one.
    store::CarnetList carnetList;
    // The carnets of ASQLite3DBd and the editor's carnet, handed to the views by the start-up.
    store::CarnetRepository carnets;
    TEditBuffer editBuffer;
    TCarnetServices Services() { return {carnets, editBuffer, dictionaries, workstation, carnetList}; }
    int XMLDocTag = 0;                  // the version to stamp when a .cod file is written
    // The report engine the cover preview and the print view load their templates into.
    platform::Report frxReportCarnet;

    // ---- identity file, loading and saving
    // Loads i.cod (exactly one record) into the workstation's cdsI and copies xoqn, NumLocale,
    // usersOld into the run state; sets NeedTerminate and tells the user when it cannot.
    void DataModuleCreate();
    void DataModuleDestroy();
    // Posts the users, the workstation settings, the parties and the phrases.
    void Save();
    // Writes C.cod, Use.cod and k.cod, each only when this start loaded it.
    void SaveAll();
    void CloseALL(bool isClose);
    // Both halves: the dictionaries (drop-ins, their files) then the database.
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

    // ---- numbering, document check and status changes (on the edit buffer)
    // The lowest free serial of the workstation's range into editBuffer.serial (0: none).
    void MaxNumberCarnetToTag();
    qint32 GetNewId();
    // Checks the edit buffer's carnet.
    void CheckCert(TStatusCheckError &result);
    // csProject: the edit buffer's check before a save. csIssued, csReturned: the carnet of that id
    // (listedStatus: its status as the register lists it) checked and changed through the
    // repository; its carnet as changed is left in the edit buffer.
    bool SetStatusCertificate(quint8 status, qint64 id = 0, qint64 listedStatus = 0);
    // The edit buffer made a new carnet copied from the carnet of that id, with its goods;
    // editBuffer.serial 0 when none could be made.
    void Template(qint64 sourceId);

    // ---- green cover (DataModuleCarnetReport.cpp)
    // Fills the cover's face objects from the carnet; onForm hides every other object of "Page1",
    // so only the data prints onto the pre-printed cover.
    void SetDateFaceGreen(const store::Carnet &carnet, bool onForm);
    // Loads data/GreenFull.fr3 and shows the cover of the carnet of that id in the preview.
    void ReportGreen(qint64 carnetId);

    // ---- helpers shared by the parts above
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
    void ASQLite3DBdBeforeConnect();
};

// The one data module of the main program (null before start-up creates it).
extern TDM *DM;
