// The editor's imports from a Word document (the goods table) and from an Excel workbook (the
// cover and the goods). Both read the files themselves; legacy .doc and .xls go through the
// office suite's converter.
#include "editing/EditForm.h"

#include "carnet/CommonCarnet.h"
#include "carnet/Dictionaries.h"
#include "carnet/EditBuffer.h"
#include "carnet/EditBuffer.h"
#include "carnet/HelpLine.h"
#include "editing/EditFormImport.h"
#include "platform/BackgroundWork.h"
#include "platform/Dialogs.h"

#include <QAction>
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
        // The file is read off the window's thread; the status line counts the rows read.
        const qint32 idC = qint32(services_.editBuffer.carnet.id);
        QList<TGoodsRow> rows;
        platform::BackgroundWork::run(
            [&path, idC, &rows](platform::BackgroundProgress &progress) {
                rows = WordGoodsRows(WordProjectTable(path, [&progress](int read) { progress.report(read, 0); }), idC);
            },
            [](qint64 read, qint64) {
                if (read > 0)
                    SetStatusText(QStringLiteral("Загружаем проект... строк: %1").arg(read));
            });
        // The goods stay as they were unless the whole table was read.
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
        const qint32 idC = qint32(services_.editBuffer.carnet.id);
        TExcelProject project;
        platform::BackgroundWork::run([&path, idC, &project](platform::BackgroundProgress &) {
            project = ReadExcelProject(path, idC);
        });
        MaskCountCountryInput->setText(project.countInput);
        MaskCountCountryTransit->setText(project.countTransit);
        MaskCountCountryOutput->setText(project.countOutput);
        importLanguage(project.language, project.currency);
        importRichText(services_.editBuffer.carnet.rcMasterHolder, RichEditHN, project.holder);
        importRichText(services_.editBuffer.carnet.rcMasterAddress, RichEditHA, project.address);
        importRichText(services_.editBuffer.carnet.rcRepresentativeName, RichEditRN, project.representative);
        importRichText(services_.editBuffer.carnet.rcUse, RichEditIntended, project.usage);
        importIssuer();
        importGoods(project.goods);
    } catch (const std::exception &e) {
        WriteErrorEvent(QStringLiteral("EditForm.TfEdit.aDownLoadExcelExecute"), platform::errorMessage(e));
        SetHelpLine(failureText(e));
    }
}
