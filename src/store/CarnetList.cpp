/*
 * Keeps two datasets in step: a scroll of the carnets reads the goods of the row now current, then
 * announces it. Reads started by a signal go through guarded and end in readFailed, while open,
 * reload and setQuery called directly let their own errors out. A saved id is parked in saved_
 * until the repository's listChanged arrives.
 */
#include "store/CarnetList.h"

#include "platform/Exception.h"
#include "platform/SqlConnection.h"
#include "store/CarnetRepository.h"
#include "store/CarnetStore.h"

#include <utility>

namespace store {

namespace {

const QString kUserColumn = QStringLiteral("UserNameStart");
const QString kId = QStringLiteral("id");

} // namespace

// "is not" also takes rows where pFilter is NULL, which "<>" would pass over.
const QString kResetSearchMarksSql = QStringLiteral("update Ccod SET pFilter = 'TRUE' where pFilter is not 'TRUE'");

CarnetList::CarnetList(platform::SqlConnection &db, QObject *parent)
    : QObject(parent), db_(db), carnets_(&db), goods_(&db)
{
    carnets_.setSql(query_.sql());
    carnets_.setReadByPages(true);
    connect(&carnets_, &platform::SqlDataSet::readFailed, this, &CarnetList::readFailed);
    goods_.setSql(kGoodsOfCarnetSql);
    goods_.params().add(kId, platform::ParamType::Integer);
    // currentChanged follows even when the goods could not be read, since guarded has already
    // turned that error into a signal.
    connect(&carnets_, &platform::SqlDataSet::afterScroll, this, [this] {
        guarded([this] { followCurrent(); });
        emit currentChanged();
    });
}

// Exceptions must not pass through Qt's signal delivery, so slots run their work in here.
void CarnetList::guarded(const std::function<void()> &work)
{
    try {
        work();
    } catch (const std::exception &e) {
        emit readFailed(platform::errorMessage(e));
    }
}

void CarnetList::followCurrent()
{
    // Closed before the check, so a closed list never keeps showing the goods of its former
    // carnet.
    goods_.close();
    if (!carnets_.isActive())
        return;
    platform::Param *id = goods_.params().findParam(kId);
    if (!id)
        id = &goods_.params().add(kId, platform::ParamType::Integer);
    id->setValue(carnets_.value(kId));
    goods_.open();
}

void CarnetList::setQuery(const CarnetListQuery &query)
{
    const QString sql = query.sql(); // raises before anything changed for a column that is none
    const bool wasOpen = isOpen();
    carnets_.close();
    query_ = query;
    carnets_.setSql(sql);
    // The user is no part of sql(); without one, an empty filter replaces what the former query
    // set.
    if (query_.mineOnlyUser)
        carnets_.setFilter(kUserColumn, *query_.mineOnlyUser);
    else
        carnets_.setFilter(QString(), QVariant());
    if (wasOpen)
        open();
}

void CarnetList::open()
{
    if (!carnets_.isActive())
        carnets_.open(); // on its first row; the goods follow
    else
        carnets_.first();
    // Covers the case where moving to the first row left the goods closed. Called without guarded,
    // so a failure here reaches the caller.
    if (!goods_.isActive())
        followCurrent();
}

void CarnetList::close()
{
    goods_.close();
    carnets_.close();
}

qint64 CarnetList::currentId() const
{
    if (!hasCurrent())
        return 0;
    return carnets_.value(kId).toLongLong();
}

std::optional<Carnet> CarnetList::current() const
{
    if (!hasCurrent())
        return std::nullopt;
    return Carnet::fromRecord(carnets_.record());
}

bool CarnetList::locate(qint64 id)
{
    return isOpen() && carnets_.locate(kId, qlonglong(id));
}

void CarnetList::reload(std::optional<qint64> id)
{
    goods_.close();
    carnets_.close();
    carnets_.open();
    // Both no id and an id the list no longer holds, such as a deleted carnet, end on the first
    // row.
    if (!id || !carnets_.locate(kId, qlonglong(*id)))
        carnets_.first();
    if (!goods_.isActive())
        followCurrent();
}

void CarnetList::resetSearchMarks()
{
    platform::SqlTransaction transaction(db_);
    db_.exec(kResetSearchMarksSql);
    transaction.commit();
}

qint64 CountListRows(const platform::SqlConnection &db, const QString &listSql, const platform::Params &params)
{
    // The list statement becomes a subquery, so params must hold every value it binds, the
    // filter's included.
    return db.scalar(QStringLiteral("select count(*) from (") + listSql + QLatin1Char(')'), params).toLongLong();
}

void CarnetList::watch(CarnetRepository &repository)
{
    // Works only if carnetSaved comes before listChanged: saving 57 sets saved_, and the next
    // listChanged reloads on 57.
    connect(&repository, &CarnetRepository::carnetSaved, this, [this](qint64 id) { saved_ = id; });
    connect(&repository, &CarnetRepository::listChanged, this, [this] {
        // Emptied before the read, so a failed reload cannot carry the id over to a later,
        // unrelated change.
        const std::optional<qint64> saved = std::exchange(saved_, std::nullopt);
        guarded([this, saved] {
            if (saved)
                reload(saved);
            else
                refresh();
        });
    });
}

} // namespace store
