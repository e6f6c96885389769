#pragma once
// Any dataset field read and written as wide text. A blob field can hold its text as code page
// 1251 bytes or as UTF-16LE code units; the caller says which.
#include "platform/ClientDataSet.h"

#include <QString>
#include <QtGlobal>

enum TqvTntTypeBlob : quint8 {
    edsString = 0,     // the blob holds code page 1251 text
    edsWideString = 1, // the blob holds UTF-16LE text: two bytes per character, nothing else
};

// The text of the field's current value: WideMemo and WideString fields their text, Memo fields
// their code page 1251 text (null gives an empty text); a Blob field its bytes read as UTF-16LE
// (edsWideString) or code page 1251 (edsString); any other field its text. A non-blob field of
// another kind with edsWideString raises platform::EDatabaseError, as it has no blob to read.
QString GetFieldWideText(const platform::Field &field, TqvTntTypeBlob typeBlob);

// Stores the text into the field (its dataset must be editing): WideMemo, WideString and Memo
// fields take the text (Memo in code page 1251); a Blob field its UTF-16LE bytes (edsWideString;
// an empty text makes the field null) or its code page 1251 bytes (edsString); any other field
// the text as code page 1251 keeps it. Errors of the dataset pass to the caller.
void SetFieldWideText(const platform::Field &field, const QString &text, TqvTntTypeBlob typeBlob);
