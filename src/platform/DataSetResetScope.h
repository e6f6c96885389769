#pragma once
#include "platform/ClientDataSet.h"

#include <QList>
#include <QPointer>

namespace platform {

// Brackets a wholesale change: aboutToReset before it, reset (with the current row and state)
// after it, for every dataset of the subtree that views are listening to. Balanced also when the
// change raises.
class ResetScope
{
public:
    ResetScope(ClientDataSet *ds, bool includeSelf)
    {
        for (ClientDataSet *d : ds->tree(includeSelf)) {
            if (!d->silent()) {
                targets_.append(d);
                emit d->aboutToReset();
            }
        }
    }
    ~ResetScope()
    {
        for (const auto &d : targets_)
            if (d && !d->silent())
                d->emitResetDone();
    }
    ResetScope(const ResetScope &) = delete;
    ResetScope &operator=(const ResetScope &) = delete;

private:
    QList<QPointer<ClientDataSet>> targets_;
};

} // namespace platform
