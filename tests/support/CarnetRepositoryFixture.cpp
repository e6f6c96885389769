/*
 * Opens the scratch database with the carnet tables and puts a repository on it.
 */
#include "support/CarnetRepositoryFixture.h"

#include "store/CarnetSchema.h"
#include "support/ScratchDatabase.h"

void CarnetRepositoryFixture::openCarnetDatabase()
{
    // The old repository is built on the old connection, so both go, in that order, before db_ is
    // replaced.
    closeCarnetDatabase();
    db_ = openScratchDatabase(dir_, QStringLiteral("carnets"),
                              {store::kCreateCcodSql, store::kCreateCcodIndexSql, store::kCreateGcodSql,
                               store::kCreateGcodIndexSql});
    repository_ = std::make_unique<store::CarnetRepository>(*db_);
}

void CarnetRepositoryFixture::closeCarnetDatabase()
{
    repository_.reset();
    db_.reset();
}
