#pragma once
// The warnings view: the carnets that are out and not back yet. The upper list holds every issued
// and overdue carnet, the lower one those whose validity ends within the next 31 days or has
// ended. An ordinary user sees only the carnets he created; the administrator sees all. The
// lists are read again every time the view is shown; the view changes no data.
//
// The two counts are class functions: the main window asks them at its first show to decide
// whether to open the view at all.
#include <QString>
#include <QWidget>

class QLabel;
class QSplitter;
class TqvDBGrid;
struct TqvDrawCell;

namespace platform {
class SqlConnection;
class SqlDataSet;
}

class TfWarn : public QWidget
{
    Q_OBJECT
public:
    explicit TfWarn(platform::SqlConnection &database, QWidget *parent = nullptr);
    // Stores the view's layout.
    ~TfWarn() override;

    // Issued or overdue carnets (STATUS 7 or 8) the current user may see. Raises after writing
    // the error under "WarnForm.TfWarn.FormicReturn".
    static int FormicReturn(platform::SqlConnection &database);
    // Overdue carnets (STATUS 8) the current user may see, whatever their end date. Raises after
    // writing the error under "WarnForm.TfWarn.FormicOld".
    static int FormicOld(platform::SqlConnection &database);

    // ---- components
    QSplitter *Splitter = nullptr;
    QWidget *PanelTop = nullptr;
    QLabel *PanelCapTop = nullptr;
    TqvDBGrid *qvDBGridTop = nullptr;
    QWidget *PanelBottom = nullptr;
    QLabel *PanelCapBottom = nullptr;
    TqvDBGrid *qvDBGridBottom = nullptr;
    // On the database connection the view was made with.
    platform::SqlDataSet *QueryTop = nullptr;
    platform::SqlDataSet *QueryBottom = nullptr;

    // ---- handlers
    // Counts and lists read again (the show does this).
    void TntFormShow();
    // One row back (1) or on (2) in the upper / lower list; other values do nothing.
    void GetMessageGoBaseC(int wParam);
    void GetMessageGoBaseG(int wParam);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void qvDBGridTopDrawColumnCell(TqvDBGrid &grid, TqvDrawCell &cell);
    platform::SqlConnection &database_;
};

// The warnings view (null until the main window first opens it).
extern TfWarn *fWarn;
