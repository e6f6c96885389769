#pragma once
// What the start-up hands the views and the operations once the database is open: the carnet
// repository, the edit buffer between the register and the editor, the register's list, the
// dictionaries, the workstation (identity, settings and users), the database connection with its
// options, the carnet documents (numbering, check, status changes, template), the report engine
// and the search criteria. All outlive every view.
struct TEditBuffer;
class TCarnetDocuments;
class TCarnetOptions;
class TDictionaries;
class TWorkstation;
namespace platform {
class ClientDataSet;
class Report;
class SqlConnection;
}
namespace store {
class CarnetList;
class CarnetRepository;
}

struct TCarnetServices
{
    store::CarnetRepository &carnets;
    TEditBuffer &editBuffer;
    TDictionaries &dictionaries;
    TWorkstation &workstation;
    // The register's list (its query, the current carnet, the grids' datasets).
    store::CarnetList &list;
    // data/Dozazi.sqb (or data/temp.sqb while converting): what the repository and the list read.
    platform::SqlConnection &database;
    TCarnetOptions &options;
    TCarnetDocuments &documents;
    // The report engine the cover preview and the print view load their templates into.
    platform::Report &report;
    // The criteria of the last search, for the search report and the Word export.
    platform::ClientDataSet &searchOptions;
};

// Closes the list and the database, empties the edit buffer, closes the dictionaries and the
// workstation. An error is written under "DataModuleCarnet.TDM.CloseALL(isClose: boolean)".
void CloseServices(const TCarnetServices &services);
// Posts the users, the workstation settings, the parties and the phrases. An error is written
// under "DataModuleCarnet.TDM.Save()".
void PostServices(const TCarnetServices &services);
// Posts them, then writes C.cod, Use.cod and k.cod, each only when this start loaded it; nothing
// once the program is to end unsaved (NeedTerminate). An error is written under
// "DataModuleCarnet.TDM.SaveAll()".
void SaveServices(const TCarnetServices &services);
