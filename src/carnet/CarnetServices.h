#pragma once
// What the start-up hands the views once the database is open: the carnet repository, the edit
// buffer between the register and the editor, and the register's list. All outlive every view.
struct TEditBuffer;
namespace store {
class CarnetList;
class CarnetRepository;
}

struct TCarnetServices
{
    store::CarnetRepository &carnets;
    TEditBuffer &editBuffer;
    // The register's list (its query, the current carnet, the grids' datasets).
    store::CarnetList &list;
};
