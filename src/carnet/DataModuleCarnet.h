#pragma once
// The data module: the start-up's one instance owns the services of the main program for the
// whole run (the workstation, the dictionaries, the SQLite connection with the register's list,
// the carnet repository with the edit buffer, the options, the carnet documents, the report
// engine) and hands them on as TCarnetServices; it loads them at the start, checks the database
// and saves them at the end.
//
// Every method catches its own exceptions, writes them with WriteErrorEvent under its qualified
// name ("DataModuleCarnet.TDM.LoadAll", ...) and returns a neutral result.
//
// The implementation is split by subject:
//   DataModuleCarnet.cpp          components, the identity file, loading and saving the services
//   DataModuleCarnetDatabase.cpp  LoadAll's database half: creation, checks, conversion
#include "carnet/CarnetDocuments.h"
#include "carnet/CarnetOptions.h"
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
    TCarnetOptions options;
    TCarnetDocuments documents;
    // The report engine the cover preview and the print view load their templates into.
    platform::Report frxReportCarnet;
    TCarnetServices Services()
    {
        return {carnets,     editBuffer, dictionaries, workstation,     carnetList,
                ASQLite3DBd, options,    documents,    frxReportCarnet, cdsSearchOptions};
    }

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
