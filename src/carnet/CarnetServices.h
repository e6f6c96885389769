#pragma once
// What the start-up hands the views once the database is open: the carnet repository, the edit
// buffer between the register and the editor, the register's list, the dictionaries, and the
// workstation (identity, settings and users). All outlive every view.
struct TEditBuffer;
class TDictionaries;
class TWorkstation;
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
};
