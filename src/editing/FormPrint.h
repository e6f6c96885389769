#pragma once
// The print view: prints the carnet it is handed (its green cover or one of its vouchers) as a
// copy on plain paper or as data only onto the pre-printed blank, reading that carnet and its
// goods through the repository, keeps the user's printer
// offsets per blank and side in the registry, and shows how many blanks of each colour the
// carnet needs. The report is prepared twice: once to count the pages, once to print.
#include "carnet/CarnetServices.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>

struct TPrintContext;
class CarnetReportData;
class TReportParams;
namespace platform {
class Report;
}
namespace store {
class CarnetRepository;
}
class QButtonGroup;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;

// The registry value names of the offset fields, in the order they are stored and loaded.
const QStringList &PrinterOffsetNames();
// Page numbers of a page list such as "1,5" or "3-8" (empty text: none); raises EConvertError.
QList<int> ParsePageList(const QString &text);
// The filtered text of an offset field: only "-0123456789" kept, limited to -20..20 (a lone "-"
// stays). Raises EConvertError for a text that is not a number.
QString FilterOffsetText(const QString &text);

class TfPrint : public QWidget
{
    Q_OBJECT
public:
    explicit TfPrint(const TCarnetServices &services, QWidget *parent = nullptr);
    ~TfPrint() override;

    // The carnet (a Ccod id) the view prints from now on; the register hands it its current
    // carnet before showing the view. The view reads the carnet when it shows and again for each
    // print, so a print takes the carnet as it is then.
    void PrintCarnet(qint64 carnetId) { carnetId_ = carnetId; }
    qint64 CarnetId() const { return carnetId_; }

    QGroupBox *AreaTypePrint;
    QPushButton *ButtonCopy;
    QPushButton *ButtonCarnet;
    QComboBox *cbDocType;
    QComboBox *cbPrinters;
    QRadioButton *ButtonPrintAllPages;
    QRadioButton *ButtonPrintOddPages;
    QRadioButton *ButtonPrintEvenPages;
    QRadioButton *ButtonOncePage;
    QLineEdit *EditNumberPage;
    QPushButton *ButtonPrint;
    QGroupBox *GroupBoxColor;
    QScrollArea *ScrollBox;
    QHash<QString, QLineEdit *> OffsetFields; // by registry value name
    QLabel *BlankCounts[6];                   // cover, export, re-import, import, re-export, transit

    // Handlers.
    void TntFormShow();
    void TntFormHide();
    void ButtonCopyClick();
    void ButtonCarnetClick();
    void cbDocTypeChange();
    void cbPrintersChange();
    void ButtonPrintAllPagesClick();
    void ButtonPrintOddPagesClick();
    void ButtonPrintEvenPagesClick();
    void ButtonOncePageClick();
    void aCmChangeExecute(QLineEdit *field);
    void ButtonPrintClick();

    void SaveOptionsToRegistry();
    void LoadOptionsFromRegistry();
    void SetDateFaceAnother();
    // The print options chosen here and what the last preparation found.
    TPrintContext &Context() { return *context_; }
    // True when the print was started.
    bool PrintReport(bool blank, int kind, const QString &pages);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    void pressPrintKind(bool carnet);
    void loadTemplate(int kind, bool blank);
    // The carnet of carnetId_ with its goods; nothing when there is none.
    std::unique_ptr<CarnetReportData> readCarnet() const;
    int fieldValue(const QString &name) const;
    QButtonGroup *kindGroup_;
    bool filtering_ = false;
    std::shared_ptr<TPrintContext> context_;
    std::unique_ptr<TReportParams> positions_; // the template positions while a print is prepared
    store::CarnetRepository &carnets_;
    // The report engine the print view loads its templates into (the cover preview's as well).
    platform::Report &report_;
    qint64 carnetId_ = 0;
    std::unique_ptr<CarnetReportData> printed_; // the carnet while a print is prepared
};
