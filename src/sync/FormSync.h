#pragma once
// The main window's page for the work with the central database: a synchronisation run started
// and broken, the export of all carnets to a file, and the restore data fetched from the server.
// The chains themselves live in TSyncChain; the page shows their log and keeps the actions'
// states.
#include "carnet/CarnetServices.h"

#include <QWidget>

class QAction;
class QPlainTextEdit;
class QToolBar;
class TSyncChain;

class TfSync : public QWidget
{
    Q_OBJECT
public:
    explicit TfSync(const TCarnetServices &services, QWidget *parent = nullptr);
    ~TfSync() override;

    // ---- components
    QWidget *pStat = nullptr;
    QToolBar *sep2 = nullptr;
    QPlainTextEdit *mLog = nullptr;
    QAction *aStart2 = nullptr;
    QAction *aBreak = nullptr;
    QAction *aSaveToFile = nullptr;
    QAction *aLoadFromFile2 = nullptr;

    TSyncChain &Chain() { return *chain_; }

    // Appends one entry to the log; an entry with line breaks becomes several lines.
    void AppendLog(const QString &entry);

    // ---- handlers
    void TntFormShow();
    void aStart2Execute();
    void aBreakExecute();
    void aSaveToFileExecute();
    void aLoadFromFile2Execute();
    // The actions' states from the chain and the program's one exchange.
    void UpdateActions();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setBusyCursor(bool busy);

    TCarnetServices services_;
    TSyncChain *chain_ = nullptr;
    bool busyCursor_ = false;
    bool exporting_ = false;
};
