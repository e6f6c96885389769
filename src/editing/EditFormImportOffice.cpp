// The editor's imports from a Word document (the goods table) and from an Excel workbook (the
// cover and the goods). Both read the files themselves; legacy .doc and .xls go through the
// office suite's converter.
#include "editing/EditForm.h"

#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/HelpLine.h"
#include "editing/EditFormImport.h"
#include "platform/Dialogs.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>

namespace {

const QString kFailure = QStringLiteral("Сбой в программе. Смотри Event Log.");

// What the help line says of a failed import: a refusal's own words (too large, too many members,
// damaged, not a Word document), the pointer to the log for anything else.
QString failureText(const std::exception &e)
{
    if (const auto *refusal = dynamic_cast<const platform::Exception *>(&e))
        return refusal->message();
    return kFailure;
}

qint32 carnetId()
{
    return qint32(DM->Buf(QStringLiteral("id")).asInteger());
}

} // namespace

void TfEdit::aDownLoadWordExecute()
{
    try {
        SetHelpLine(QString());
        const QString path = platform::dialogs().openFile(QStringLiteral("Выберите проект"), QString(),
                                                          QStringLiteral("Проект Dozazi (*.docx *.rtf *.doc)"));
        if (path.isEmpty())
            return;
        SetStatusText(QStringLiteral("Загружаем проект..."));
        if (!DM)
            throw platform::Exception(QStringLiteral("DM is nil"));
        // The window repaints now and then with the count of rows read; the input waits, so the
        // import is not started twice.
        QElapsedTimer sincePaint;
        sincePaint.start();
        const auto progress = [&sincePaint](int rows) {
            if (sincePaint.elapsed() < 100)
                return;
            SetStatusText(QStringLiteral("Загружаем проект... строк: %1").arg(rows));
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            sincePaint.restart();
        };
        // The goods stay as they were unless the whole table was read.
        const QList<TGoodsRow> rows = WordGoodsRows(WordProjectTable(path, progress), carnetId());
        importGoods(rows);
        SetStatusText(QString());
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("EditForm.TfEdit.aDownLoadWordExecute"), platform::errorMessage(e));
        SetStatusText(QString());
        SetHelpLine(failureText(e));
    }
}

void TfEdit::aDownLoadExcelExecute()
{
    try {
        SetHelpLine(QString());
        const QString path = platform::dialogs().openFile(QStringLiteral("Выберите проект"), QString(),
                                                          QStringLiteral("Excel (*.xlsx *.xls)"));
        if (path.isEmpty())
            return;
        if (!DM)
            throw platform::Exception(QStringLiteral("DM is nil"));
        const TExcelProject project = ReadExcelProject(path, carnetId());
        MaskCountCountryInput->setText(project.countInput);
        MaskCountCountryTransit->setText(project.countTransit);
        MaskCountCountryOutput->setText(project.countOutput);
        importLanguage(project.language, project.currency);
        importRichText("rcMasterHolder", RichEditHN, project.holder);
        importRichText("rcMasterAddress", RichEditHA, project.address);
        importRichText("rcRepresentativeName", RichEditRN, project.representative);
        importRichText("rcUse", RichEditIntended, project.usage);
        importIssuer();
        importGoods(project.goods);
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("EditForm.TfEdit.aDownLoadExcelExecute"), platform::errorMessage(e));
        SetHelpLine(failureText(e));
    }
}
