#pragma once
// The rich-text edit of the forms: loads the rich text kept in blobs (or plain text in code page
// 1251 when the data is not RTF) and saves its content as RTF.
//
// Every rich text of a carnet is typed, stored and printed in one font: the forms' family at the
// size the size boxes start from. The user chooses only bold and the size, so a text picked from a
// dictionary or imported takes that family too, and what the edit shows is what is stored.
#include <QByteArray>
#include <QString>
#include <QTextEdit>

namespace platform {

inline constexpr qreal kRichTextPointSize = 9;
QString richTextFamily();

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

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTextFont();
};

} // namespace platform
