/*
 * Small helpers around loading data files: the two file operations turn a failure into an
 * exception with a user-readable text, while the dataset helpers tolerate missing fields.
 */
#include "carnet/DataFileHelpers.h"

#include "platform/Exception.h"

#include <QFile>

#include <filesystem>

void MoveFileOver(const QString &source, const QString &target)
{
    std::error_code error;
    // The error_code overload does not throw its own filesystem error, so the failure can be
    // raised below with both paths.
    std::filesystem::rename(QFile::encodeName(source).toStdString(), QFile::encodeName(target).toStdString(), error);
    if (error)
        throw platform::Exception(QStringLiteral("Не удалось переименовать файл \"%1\" в \"%2\": %3")
                                      .arg(source, target, QString::fromLocal8Bit(error.message().c_str())));
}

void RemoveDataFile(const QString &path)
{
    QFile file(path);
    // A file that is already missing counts as removed.
    if (file.exists() && !file.remove())
        throw platform::Exception(QStringLiteral("Не удалось удалить файл \"%1\": %2").arg(path, file.errorString()));
}

bool BindNestedDetail(platform::ClientDataSet &ds, const QString &name, const QList<platform::FieldDef> &fields,
                      platform::ClientDataSet *&detail)
{
    const int index = ds.fieldIndex(name);
    const bool ok = index >= 0 && ds.field(index).type() == platform::FieldType::Nested;
    if (!ok) {
        // The dataset is closed before its fields are replaced. The detail is looked up only
        // afterwards, so fields must itself define a nested field of that name.
        ds.close();
        ds.setFieldDefs(fields);
    }
    detail = ds.nestedDataSet(name);
    return ok;
}

void SetFieldLabel(const platform::ClientDataSet &ds, const QString &field, const QString &label)
{
    const platform::Field f = ds.findField(field);
    if (f.isValid())
        f.setDisplayLabel(label);
}

void HideField(const platform::ClientDataSet &ds, const QString &field)
{
    const platform::Field f = ds.findField(field);
    if (f.isValid())
        f.setVisible(false);
}
