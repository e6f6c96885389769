#pragma once
// The rich-text edit of the forms: loads the rich text kept in blobs (or plain text in code page
// 1251 when the data is not RTF) and saves its content as RTF.
#include <QByteArray>
#include <QString>
#include <QTextEdit>

namespace platform {

class RichEdit : public QTextEdit
{
    Q_OBJECT
public:
    explicit RichEdit(QWidget *parent = nullptr);

    // Replaces the content: RTF when the data looks like RTF, else plain text in code page 1251.
    void loadFrom(const QByteArray &data);
    // The content as RTF (RtfWriter), every paragraph ended by "\par".
    QByteArray saveRtf() const;
    // The content as plain text, paragraphs separated by "\n".
    QString plainText() const;
};

} // namespace platform
