#pragma once
// The file name proposed for a search result exported to Word: what was searched for and the day,
// so that a folder of such documents tells them apart.
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>

// "Поиск карнетов (Товар apples; Статус выдан) 17.12.2026.docx" from the search conditions (name,
// value; those without a value are left out). Characters a file name cannot hold become blanks;
// a long list of conditions is cut at a word.
QString SearchDocumentFileName(const QList<QPair<QString, QString>> &conditions, const QDate &day);
