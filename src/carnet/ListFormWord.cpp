// The register's export of a search result into a Word document. The document is made from the
// template data/SearchTemplate.docx (three tables: the heading, the carnets with their goods, the
// search conditions), written where the user chooses and then opened in the user's word processor.
#include "carnet/ListForm.h"

#include "carnet/CommonCarnet.h"
#include "carnet/Workstation.h"
#include "platform/ClientDataSet.h"
#include "platform/ReportEngine.h"
#include "platform/SqlConnection.h"
#include "carnet/FormUtils.h"
#include "carnet/HelpLine.h"
#include "carnet/SearchDocumentName.h"
#include "carnet/SearchForm.h"
#include "globals/DayNumbers.h"
#include "platform/BackgroundWork.h"
#include "platform/Dialogs.h"
#include "platform/DocxTemplate.h"
#include "platform/ProgramFolder.h"
#include "store/CarnetList.h"
#include "store/CarnetQueries.h"

#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QSqlQuery>
#include <QSqlError>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QUrl>

namespace {

// The status words of the search documents.
QString statusText(int status)
{
    switch (status) {
    case csProject:
        return QStringLiteral("проект");
    case csIssued:
        return QStringLiteral("выдан");
    case csOverdue:
        return QStringLiteral("просрочен");
    case csReturned:
        return QStringLiteral("возвращен");
    case csSpoiled:
        return QStringLiteral("испорчен");
    default:
        return QStringLiteral("неизвестен");
    }
}

// The chamber's name for the heading: that of the identity file's Russian language row, or, as the
// file holds rows only for the carnet languages, that of its first row; empty without any.
QString chamberName(TWorkstation &workstation)
{
    if (!workstation.cdsI.isActive())
        return QString();
    platform::ClientDataSet *languages = workstation.cdsI.nestedDataSet(QStringLiteral("L"));
    const int key = languages->fieldIndex(QStringLiteral("LangID"));
    const int name = languages->fieldIndex(QStringLiteral("xoqName"));
    if (key < 0 || name < 0 || languages->recordCount() == 0)
        return QString();
    for (int row = 0; row < languages->recordCount(); ++row)
        if (languages->valueAt(row, key).toInt() == 1049)
            return languages->valueAt(row, name).toString();
    return languages->valueAt(0, name).toString();
}

QString plain(const QSqlRecord &record, const QString &field)
{
    const QVariant value = record.value(field);
    return value.isNull() ? QString() : TfList::RichToWideString(value.toByteArray());
}

// The carnets of the list, each followed by its goods, read on the calling thread's own
// connection with the list's own statement (the list itself does not move). The rows go straight
// to the document's file.
void appendCarnets(platform::DocxTemplate &doc, const platform::SqlConnection &db, const QString &listSql,
                   const platform::Params &listParams, platform::BackgroundProgress &progress)
{
    const qint64 total = store::CountListRows(db, listSql, listParams);
    QSqlQuery carnets(db.database());
    carnets.setForwardOnly(true);
    if (!carnets.prepare(listSql))
        throw platform::Exception(carnets.lastError().text());
    listParams.bindTo(carnets);
    if (!carnets.exec())
        throw platform::Exception(carnets.lastError().text());
    QSqlQuery goods(db.database());
    goods.setForwardOnly(true);
    if (!goods.prepare(store::kGoodsDescriptionsSql))
        throw platform::Exception(goods.lastError().text());
    qint64 done = 0;
    while (carnets.next()) {
        progress.report(done++, total);
        const QSqlRecord c = carnets.record();
        QStringList cells(9);
        cells[0] = c.value(QStringLiteral("rFullNum")).toString();
        cells[1] = DayNumberToShortDate(c.value(QStringLiteral("GEndDate")));
        cells[2] = c.value(QStringLiteral("xoqCity")).toString() + QLatin1Char(' ')
                   + DayNumberToShortDate(c.value(QStringLiteral("IStartDate")));
        cells[3] = plain(c, QStringLiteral("rcMasterHolder")) + QLatin1Char(' ')
                   + plain(c, QStringLiteral("rcMasterAddress"));
        cells[4] = plain(c, QStringLiteral("rcRepresentativeName"));
        cells[5] = plain(c, QStringLiteral("rcUse"));
        cells[7] = c.value(QStringLiteral("UserNameStart")).toString();
        cells[8] = statusText(c.value(QStringLiteral("STATUS")).toInt());
        doc.appendRow(2, cells);

        goods.bindValue(QStringLiteral(":id"), c.value(QStringLiteral("id")).toLongLong());
        if (!goods.exec())
            throw platform::Exception(goods.lastError().text());
        while (goods.next()) {
            QStringList row(9);
            row[6] = goods.value(0).isNull() ? QString() : TfList::RichToWideString(goods.value(0).toByteArray());
            doc.appendRow(2, row);
        }
    }
    if (carnets.lastError().isValid())
        throw platform::Exception(carnets.lastError().text());
}

void fillSearchDocument(platform::DocxTemplate &doc, const TCarnetServices &services)
{
    // The heading.
    doc.setCellText(1, 1, 1, chamberName(services.workstation));
    doc.setCellText(1, 2, 1, QStringLiteral("АРМ № ") + QString::number(Workstation().NumLocale));
    doc.setCellText(1, 4, 1, QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));

    // The carnets, off the window's thread; the status line counts them.
    platform::SqlDataSet &list = services.list.carnets();
    if (list.isActive()) {
        const struct StatusCleared
        {
            ~StatusCleared() { SetStatusText(QString()); }
        } statusCleared;
        const QString database = services.database.databaseFile();
        const QString listSql = list.statement();
        const platform::Params listParams = list.statementParams();
        platform::BackgroundWork::run(
            [&](platform::BackgroundProgress &progress) {
                const auto connection = platform::BackgroundWork::openConnection(database);
                appendCarnets(doc, *connection, listSql, listParams, progress);
            },
            [](qint64 done, qint64 total) {
                SetStatusText(QStringLiteral("Выгрузка в Word: %1 из %2").arg(done).arg(total));
            });
    }
    doc.deleteRow(2, 2); // the template's blank row

    // The search conditions.
    platform::ClientDataSet &options = services.searchOptions;
    if (options.isActive()) {
        for (options.first(); !options.eof(); options.next())
            doc.appendRow(3, {QString(), options.value(QStringLiteral("OptionName")).toString(),
                              options.value(QStringLiteral("Value")).toString()});
    }
    doc.deleteRow(3, 1);
}

// The search conditions that have a value, for the proposed file name.
QList<QPair<QString, QString>> searchConditions(platform::ClientDataSet &options)
{
    QList<QPair<QString, QString>> conditions;
    const int name = options.isActive() ? options.fieldIndex(QStringLiteral("OptionName")) : -1;
    const int value = options.isActive() ? options.fieldIndex(QStringLiteral("Value")) : -1;
    if (name < 0 || value < 0)
        return conditions;
    for (int row = 0; row < options.recordCount(); ++row) {
        const QString text = options.valueAt(row, value).toString();
        // "нет данных": the status was not searched for.
        if (text != SearchStatusTexts().first())
            conditions.append({options.valueAt(row, name).toString().trimmed(), text});
    }
    return conditions;
}

// Documents when the desktop has that folder, else the home folder (a dialog given a folder that
// does not exist opens the program's working folder).
QString documentsFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

} // namespace

void TfList::aSearchWordExecute()
{
    const QString docx = platform::dataFolder() + QStringLiteral("/SearchTemplate.docx");
    const QString legacy = platform::dataFolder() + QStringLiteral("/SearchTemplate.doc");
    if (!QFileInfo::exists(docx) && QFileInfo::exists(legacy)) {
        const QString text = QStringLiteral("Шаблон \"SearchTemplate.doc\" записан в старом формате Word (.doc), "
                                            "который не поддерживается. Нужен шаблон \"SearchTemplate.docx\".");
        platform::showMessage(platform::MsgKind::Error, text);
        throw platform::Exception(text);
    }

    platform::DocxTemplate doc;
    try {
        doc.load(docx);
    } catch (const platform::EDocxError &e) {
        platform::showMessage(platform::MsgKind::Error, e.message());
        throw;
    }
    fillSearchDocument(doc, services_);

    QString path = platform::dialogs().saveFile(
        QStringLiteral("Сохранить отчёт о поиске"),
        documentsFolder() + QLatin1Char('/') + SearchDocumentFileName(searchConditions(services_.searchOptions), QDate::currentDate()),
        QStringLiteral("Документ Word (*.docx)"));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().compare(QLatin1String("docx"), Qt::CaseInsensitive) != 0)
        path += QStringLiteral(".docx");
    // Packing a long list takes a while: off the window's thread as well.
    platform::BackgroundWork::run([&doc, &path](platform::BackgroundProgress &) { doc.save(path); });
    if (OpenDocument && !OpenDocument(QUrl::fromLocalFile(path)))
        TellNotOpened(DocumentNotOpenedText(path));
}
