#pragma once
// What the workstation and the dictionaries share when they load their data files: replacing a
// file in one step, and the nested details and display properties of the loaded datasets.
#include "platform/ClientDataSet.h"

#include <QList>
#include <QString>

// Puts source in the place of target in one step (an existing target is replaced); raises on failure.
void MoveFileOver(const QString &source, const QString &target);
// Removes the file when it exists; raises on failure.
void RemoveDataFile(const QString &path);
// After a load: points detail at the dataset's nested detail of that name. A packet without it
// counts as unreadable (false), and the dataset goes back to its own (closed) fields so the
// detail pointer never dangles.
bool BindNestedDetail(platform::ClientDataSet &ds, const QString &name, const QList<platform::FieldDef> &fields,
                      platform::ClientDataSet *&detail);
// The field's display label / hides it, when the dataset has the field.
void SetFieldLabel(const platform::ClientDataSet &ds, const QString &field, const QString &label);
void HideField(const platform::ClientDataSet &ds, const QString &field);
