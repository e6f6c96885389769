#pragma once
// The server's changes applied to the carnet database during a synchronisation run: each change
// committed together with its lastChange, then the carnets last changed before the clean day
// forgotten day by day. The work goes a slice at a time, so that the window keeps repainting
// between slices however long the document is.
#include "carnet/CarnetServices.h"
#include "store/ChangesDocument.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

class TChangeStatements;

class TChangeApplier
{
public:
    // Reads the document (raises when it cannot be read). keepFromDay: the cleaning never deletes
    // a carnet last changed on or after this day (the day the run's upload starts from: such
    // carnets may not have reached the server yet).
    TChangeApplier(const TCarnetServices &services, const QByteArray &xml, qint64 keepFromDay);
    ~TChangeApplier();

    // Goes on for about budgetMs (at least one change or one day); true when the whole document
    // is applied. Raises at the first fault; what was committed before it stays (the changes
    // applied so far with their lastChange, the days already cleaned).
    bool Step(int budgetMs);

    // The certificate-change elements applied or passed over so far, and their number.
    int Done() const { return next_; }
    int Total() const { return int(document_.changes.size()); }

    // Why the document's cleaning is not done (empty when it is or there is none).
    const QString &CleanRefusal() const { return cleanRefusal_; }

private:
    void applyChange(const TCertificateChange &change);
    void prepareCleaning();

    TCarnetServices services_;
    TChangesDocument document_;
    qint64 keepFromDay_;
    std::unique_ptr<TChangeStatements> statements_;
    qint64 lastChange_ = 0;
    int next_ = 0;
    bool cleaningPrepared_ = false;
    QList<qint64> cleanDays_;
    int nextDay_ = 0;
    QString cleanRefusal_;
    QHash<int, QString> languages_;
};

// The whole document at once, without giving the window a turn.
void ApplyChangeDocument(const TCarnetServices &services, const QByteArray &xml, qint64 keepFromDay);
