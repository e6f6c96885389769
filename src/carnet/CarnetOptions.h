#pragma once
// The options of the users and of the workstation kept in the database (Options2): one value per
// user and name. Reading and saving log a failure as a warning under the data module's place names
// ("function Data.TDM.ReadOption", ...) and go on; PutOption raises, for a caller's transaction.
#include <QString>

namespace platform {
class SqlConnection;
}

class TCarnetOptions
{
public:
    explicit TCarnetOptions(platform::SqlConnection &database) : database_(database) {}

    void SaveOption(const QString &userName, const QString &paramName, const QString &value);
    // The value, empty when there is none or it cannot be read.
    void ReadOption(const QString &userName, const QString &paramName, QString &value);
    QString ReadOption(const QString &userName, const QString &paramName);
    // SaveOption's delete and insert inside the caller's transaction (raises on failure).
    void PutOption(const QString &userName, const QString &paramName, const QString &value);

private:
    platform::SqlConnection &database_;
};
