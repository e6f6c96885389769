#pragma once
// What the start-up hands the views once the database is open: the carnet repository and the
// edit buffer between the register and the editor. Both outlive every view.
struct TEditBuffer;
namespace store {
class CarnetRepository;
}

struct TCarnetServices
{
    store::CarnetRepository &carnets;
    TEditBuffer &editBuffer;
};
