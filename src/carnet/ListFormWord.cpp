// The register's export of a search result into a Word document. The document is made from the
// template data/SearchTemplate.docx (three tables: the heading, the carnets with their goods, the
// search conditions), written where the user chooses and then opened in the user's word processor.
#include "carnet/ListForm.h"

#include "carnet/CommonCarnet.h"
#include "carnet/DataModuleCarnet.h"
#include "carnet/FormUtils.h"
#include "globals/ZrDateTime.h"
#include "platform/Dialogs.h"
#include "platform/DocxDocument.h"
#include "platform/ProgramFolder.h"

#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QSqlQuery>
#include <QSqlQueryModel>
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

// The chamber name of the identity file's Russian language row; empty when there is none.
QString russianChamberName(TDM &dm)
{
    if (!dm.cdsI.isActive())
        return QString();
    platform::ClientDataSet *languages = dm.cdsI.nestedDataSet(QStringLiteral("L"));
    const int key = languages->fieldIndex(QStringLiteral("LangID"));
    const int name = languages->fieldIndex(QStringLiteral("xoqName"));
    if (key < 0 || name < 0)
        return QString();
    for (int row = 0; row < languages->recordCount(); ++row)
        if (languages->valueAt(row, key).toInt() == 1049)
            return languages->valueAt(row, name).toString();
    return QString();
}

QString plain(const QSqlRecord &record, const QString &field)
{
    const QVariant value = record.value(field);
    return value.isNull() ? QString() : TfList::RichToWideString(value.toByteArray());
}

void fillSearchDocument(platform::DocxDocument &doc, TDM &dm)
{
    // The heading.
    doc.setCellText(1, 1, 1, russianChamberName(dm));
    doc.setCellText(1, 2, 1, QStringLiteral("АРМ № ") + QString::number(NumLocale));
    doc.setCellText(1, 4, 1, QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));

    // The carnets of the list, each followed by its goods; read without moving the list.
    int counter = 2;
    platform::SqlDataSet &list = dm.ASQC;
    if (list.isActive()) {
        const int rows = list.recordCount();
        for (int i = 0; i < rows; ++i) {
            const QSqlRecord c = list.model()->record(i);
            counter = doc.addRow(2);
            doc.setCellText(2, counter, 1, c.value(QStringLiteral("rFullNum")).toString());
            doc.setCellText(2, counter, 2, DayNumberToShortDate(c.value(QStringLiteral("GEndDate"))));
            doc.setCellText(2, counter, 3,
                            c.value(QStringLiteral("xoqCity")).toString() + QLatin1Char(' ')
                                + DayNumberToShortDate(c.value(QStringLiteral("IStartDate"))));
            doc.setCellText(2, counter, 4,
                            plain(c, QStringLiteral("rcMasterHolder")) + QLatin1Char(' ')
                                + plain(c, QStringLiteral("rcMasterAddress")));
            doc.setCellText(2, counter, 5, plain(c, QStringLiteral("rcRepresentativeName")));
            doc.setCellText(2, counter, 6, plain(c, QStringLiteral("rcUse")));
            doc.setCellText(2, counter, 8, c.value(QStringLiteral("UserNameStart")).toString());
            doc.setCellText(2, counter, 9, statusText(c.value(QStringLiteral("STATUS")).toInt()));

            platform::Params byId;
            byId.add(QStringLiteral("id"), platform::ParamType::Integer)
                .setAsInteger(c.value(QStringLiteral("id")).toLongLong());
            QSqlQuery goods = dm.ASQLite3DBd.exec(QStringLiteral("select rcf2Goods from Gcod where (idC = :id)"), byId);
            while (goods.next()) {
                counter = doc.addRow(2);
                doc.setCellText(2, counter, 7,
                                goods.value(0).isNull() ? QString()
                                                        : TfList::RichToWideString(goods.value(0).toByteArray()));
            }
        }
    }
    doc.deleteRow(2, 2); // the template's blank row

    // The search conditions.
    platform::ClientDataSet &options = dm.cdsSearchOptions;
    if (options.isActive()) {
        for (options.first(); !options.eof(); options.next()) {
            counter = doc.addRow(3);
            doc.setCellText(3, counter, 2, options.value(QStringLiteral("OptionName")).toString());
            doc.setCellText(3, counter, 3, options.value(QStringLiteral("Value")).toString());
        }
    }
    doc.deleteRow(3, 1);
}

} // namespace

void TfList::aSearchWordExecute()
{
    if (!DM)
        return;
    const QString docx = platform::dataFolder() + QStringLiteral("/SearchTemplate.docx");
    const QString legacy = platform::dataFolder() + QStringLiteral("/SearchTemplate.doc");
    if (!QFileInfo::exists(docx) && QFileInfo::exists(legacy)) {
        const QString text = QStringLiteral("Шаблон \"SearchTemplate.doc\" записан в старом формате Word (.doc), "
                                            "который не поддерживается. Нужен шаблон \"SearchTemplate.docx\".");
        platform::showMessage(platform::MsgKind::Error, text);
        throw platform::Exception(text);
    }

    platform::DocxDocument doc;
    try {
        doc.load(docx);
    } catch (const platform::EDocxError &e) {
        platform::showMessage(platform::MsgKind::Error, e.message());
        throw;
    }
    fillSearchDocument(doc, *DM);

    QString path = platform::dialogs().saveFile(
        QStringLiteral("Сохранить отчёт о поиске"),
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation),
        QStringLiteral("Документ Word (*.docx)"));
    if (path.isEmpty())
        return;
    if (QFileInfo(path).suffix().compare(QLatin1String("docx"), Qt::CaseInsensitive) != 0)
        path += QStringLiteral(".docx");
    doc.save(path);
    if (OpenDocument && !OpenDocument(QUrl::fromLocalFile(path)))
        TellNotOpened(DocumentNotOpenedText(path));
}
