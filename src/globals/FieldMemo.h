#pragma once
// A plain-text memo bound to one field of a client dataset. It follows the dataset's current
// record, shows blob fields through GetFieldWideText with its TypeBlob, and writes what the user
// types back through SetFieldWideText (putting the dataset into editing first).
#include "globals/FieldWideText.h"

#include <QPlainTextEdit>
#include <QPointer>

class TqvTntDBMemo : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit TqvTntDBMemo(QWidget *parent = nullptr);

    // The data source: a dataset (not owned) and the name of the field shown.
    void setDataSource(platform::ClientDataSet *dataSet, const QString &fieldName);
    platform::ClientDataSet *dataSet() const { return dataSet_; }
    QString dataField() const { return fieldName_; }

    // How blob fields hold their text; a plain value, set without side effect.
    TqvTntTypeBlob TypeBlob() const { return typeBlob_; }
    void setTypeBlob(TqvTntTypeBlob typeBlob) { typeBlob_ = typeBlob; }

    // Read-only: the memo never changes the field.
    bool isReadOnly() const { return readOnly_; }
    void setReadOnly(bool readOnly);

    // With auto-display off a blob field shows "(" + its display label + ")" until the memo is
    // double-clicked; switching it on loads the text.
    bool autoDisplay() const { return autoDisplay_; }
    void setAutoDisplay(bool autoDisplay);

    // True while the blob text of the current record is shown.
    bool memoLoaded() const { return loaded_; }
    // Shows the blob text of the current record now.
    void loadMemo();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    platform::Field currentField() const;
    void dataChange();
    void showText(const QString &text);
    void updateEditable();
    void userChanged();

    QPointer<platform::ClientDataSet> dataSet_;
    QString fieldName_;
    TqvTntTypeBlob typeBlob_ = edsString;
    bool readOnly_ = false;
    bool autoDisplay_ = true;
    bool loaded_ = false;
    bool updating_ = false; // our own changes to the text or the field
    QList<QMetaObject::Connection> connections_;
};
