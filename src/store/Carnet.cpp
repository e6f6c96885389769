/*
 * Moves a carnet between its struct and a database row, in both directions, through one list of
 * column names and members. eachColumn() walks that list and calls a visitor for each pair;
 * fromRecord() fills the members, insertParams() writes them out as parameters, and value() looks
 * up one column by name.
 */
#include "store/Carnet.h"

#include "store/CarnetStore.h"
#include "store/RecordFields.h"

namespace store {

namespace {

// Every column but pFilter (the search mark, not part of the carnet), in the order of Ccod.
template <typename Record, typename Visit>
void eachColumn(Record &carnet, Visit &&visit)
{
    // The strings are what the database sees, so renaming a member leaves its string alone. A
    // column missing from this list would keep its default after fromRecord() and be absent from
    // insertParams() and value().
    visit("id", carnet.id);
    visit("GNumber", carnet.GNumber);
    visit("xoqn", carnet.xoqn);
    visit("NumLocale", carnet.NumLocale);
    visit("CountCountryInput", carnet.CountCountryInput);
    visit("CountCountryTransit", carnet.CountCountryTransit);
    visit("Language", carnet.Language);
    visit("Money", carnet.Money);
    visit("rcMasterHolder", carnet.rcMasterHolder);
    visit("rcMasterAddress", carnet.rcMasterAddress);
    visit("rcRepresentativeName", carnet.rcRepresentativeName);
    visit("rcRepresentativeAdr", carnet.rcRepresentativeAdr);
    visit("rcUse", carnet.rcUse);
    visit("GEndDate", carnet.GEndDate);
    visit("IStartDate", carnet.IStartDate);
    visit("STATUS", carnet.STATUS);
    visit("UserNameStart", carnet.UserNameStart);
    visit("UserNameReturn", carnet.UserNameReturn);
    visit("gLanguage", carnet.gLanguage);
    visit("guid", carnet.guid);
    visit("G", carnet.G);
    visit("rFullNum", carnet.rFullNum);
    visit("SumMoneyText", carnet.SumMoneyText);
    visit("xoqName", carnet.xoqName);
    visit("xoqCity", carnet.xoqCity);
    visit("LastDate", carnet.LastDate);
    visit("CountCountryOutput", carnet.CountCountryOutput);
    visit("belay_date", carnet.belay_date);
    visit("belay_number", carnet.belay_number);
    visit("created", carnet.created);
    visit("modified", carnet.modified);
}

} // namespace

Carnet Carnet::fromRecord(const QSqlRecord &record)
{
    Carnet carnet;
    // Record is deduced as non-const here, so the visitor gets writable members; the other two
    // methods pass a const carnet through the same list.
    eachColumn(carnet, [&record](const char *name, auto &member) { fields::read(record, name, member); });
    return carnet;
}

QVariant Carnet::value(const QString &column) const
{
    return fields::columnValue(*this, column, [](const Carnet &record, auto &&visit) { eachColumn(record, visit); });
}

platform::Params Carnet::insertParams() const
{
    // Starts from the parameter set of the insert, which the visitor then fills by column name.
    platform::Params params = CarnetInsertParams();
    eachColumn(*this, [&params](const char *name, const auto &member) { fields::write(params, name, member); });
    return params;
}

} // namespace store
