#pragma once
// A list of wide strings with a joined-text view.
#include "platform/Exception.h"

#include <QString>
#include <QStringList>

class EzrWideStringsException : public platform::Exception
{
public:
    using Exception::Exception;
};

class TzrWideStrings
{
public:
    // The string at the index; empty for an index outside 0..Count()-1.
    QString Get(int index) const;
    // Appends a copy of the text and returns its index.
    int Add(const QString &text);
    int Count() const { return int(strings_.size()); }
    void Clear() { strings_.clear(); }
    // All strings joined by "\r\n" (none after the last). Raises EzrWideStringsException.
    QString GetText() const;

private:
    QStringList strings_;
};
