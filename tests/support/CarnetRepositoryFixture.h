#pragma once
// The set-up the store's carnet tests share: a fresh scratch database with the carnet tables (the
// store's own statements) and a repository over it, made in each test's init and let go of in its
// cleanup. A test class derives from it beside QObject and reaches db_ and repository_.
#include "platform/SqlConnection.h"
#include "store/CarnetRepository.h"

#include <QTemporaryDir>

#include <memory>

class CarnetRepositoryFixture
{
protected:
    // A new database file in the fixture's folder (the one before is replaced), the carnet
    // tables and their indexes made, and the repository on it.
    void openCarnetDatabase();
    // The repository first, then the database.
    void closeCarnetDatabase();

    std::unique_ptr<platform::SqlConnection> db_;
    std::unique_ptr<store::CarnetRepository> repository_;

private:
    QTemporaryDir dir_;
};
