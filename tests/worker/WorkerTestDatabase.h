#pragma once
// The carnet tables of the worker's tests (as the main program creates them) and a helper that
// fills them with plain carnets and goods.
#include "platform/SqlConnection.h"
#include "platform/WideBytes.h"

#include <QVariantMap>

inline const char kCreateCcod[] =
    "CREATE TABLE Ccod ([id] INTEGER NOT NULL UNIQUE, [GNumber] INTEGER NOT NULL, [xoqn] TEXT NOT NULL, "
    "[NumLocale] INTEGER NOT NULL, [CountCountryInput] INTEGER NOT NULL, [CountCountryTransit] INTEGER NOT NULL, "
    "[Language] INTEGER NOT NULL, [Money] TEXT, [rcMasterHolder] BLOB, [rcMasterAddress] BLOB, "
    "[rcRepresentativeName] BLOB, [rcRepresentativeAdr] BLOB, [rcUse] BLOB, [GEndDate] INTEGER, [IStartDate] INTEGER, "
    "[STATUS] INTEGER NOT NULL, [UserNameStart] TEXT, [UserNameReturn] TEXT, [pFilter] BOOLEAN, [gLanguage] TEXT, "
    "[guid] TEXT NOT NULL UNIQUE, [G] INTEGER NOT NULL, [rFullNum] TEXT, [SumMoneyText] TEXT, [xoqName] BLOB, "
    "[xoqCity] TEXT, [LastDate] INTEGER NOT NULL, [CountCountryOutput] INTEGER NOT NULL, [belay_date] INTEGER, "
    "[belay_number] TEXT, [created] INTEGER, [modified] INTEGER);";
inline const char kCreateGcod[] = "CREATE TABLE Gcod ([idC] INTEGER, [Intf1Num] INTEGER, [f1Num] TEXT, [rcf2Goods] BLOB, "
                           "[f3Count] INTEGER, [f4Weight] FLOAT, [f5Value] FLOAT, [f6Country] TEXT );";
inline const char kCreateOptions[] = "CREATE TABLE Options2 ([UserName] BLOB, [ParamName] BLOB, [Value] BLOB);";

// Creates the tables in the database file and writes carnets and goods into it.
class Database
{
public:
    explicit Database(const QString &path, const QString &name = "worker-test-setup") : db_(name)
    {
        db_.setDatabaseFile(path);
        db_.open();
        db_.exec(kCreateCcod);
        db_.exec(kCreateGcod);
        db_.exec(kCreateOptions);
    }

    // A carnet with plain values; changes overrides columns (a null QVariant stores NULL).
    void carnet(int id, int lastDate, int status, const QVariantMap &changes = {})
    {
        QVariantMap values = {
            {"id", id},
            {"GNumber", id},
            {"xoqn", "077"},
            {"NumLocale", 5},
            {"CountCountryInput", 2},
            {"CountCountryTransit", 1},
            {"Language", 1},
            {"Money", "RUB"},
            {"rcMasterHolder", QByteArray("Holder")},
            {"rcMasterAddress", QByteArray("{\\rtf1 Address}")},
            {"rcRepresentativeName", QByteArray()},
            {"rcUse", QByteArray("Use")},
            {"GEndDate", 200},
            {"IStartDate", 50},
            {"STATUS", status},
            {"UserNameStart", "Start"},
            {"UserNameReturn", ""},
            {"pFilter", true},
            {"guid", QString("guid-%1").arg(id)},
            {"G", 1},
            {"rFullNum", QString("077/%1").arg(id)},
            {"SumMoneyText", "sum"},
            {"xoqName", platform::toWideBytes("Chamber")},
            {"xoqCity", "City"},
            {"LastDate", lastDate},
            {"CountCountryOutput", 3},
            {"belay_date", 0},
            {"belay_number", ""},
            {"created", 40},
            {"modified", 0},
        };
        for (auto it = changes.begin(); it != changes.end(); ++it)
            values[it.key()] = it.value();
        QStringList names;
        platform::Params params;
        for (auto it = values.begin(); it != values.end(); ++it) {
            names << it.key();
            platform::Param &param = params.add(it.key());
            if (it.value().isNull()) {
                param.setAsText(QString());
                param.clear();
            } else {
                param.setValue(it.value());
            }
        }
        db_.exec(QString("INSERT INTO Ccod (%1) VALUES (:%2)").arg(names.join(','), names.join(",:")), params);
    }

    void goods(int idC, const QString &number, const QByteArray &description, const QVariant &count,
               const QVariant &weight, const QVariant &value, const QString &country)
    {
        platform::Params params;
        params.add("idC").setAsInteger(idC);
        params.add("f1Num").setAsText(number);
        params.add("rcf2Goods").setAsBlob(description);
        params.add("f3Count").setValue(count);
        params.add("f4Weight").setValue(weight);
        params.add("f5Value").setValue(value);
        params.add("f6Country").setAsText(country);
        db_.exec("INSERT INTO Gcod (idC,f1Num,rcf2Goods,f3Count,f4Weight,f5Value,f6Country) VALUES "
                 "(:idC,:f1Num,:rcf2Goods,:f3Count,:f4Weight,:f5Value,:f6Country)",
                 params);
    }

    platform::SqlConnection &connection() { return db_; }

private:
    platform::SqlConnection db_;
};

