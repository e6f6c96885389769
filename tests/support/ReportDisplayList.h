#pragma once
// Prepared report pages as a readable text, one line per printed item with its place on the paper,
// kept under tests/fixtures/print/ so that a change in a template's layout shows as a diff.
#include "platform/ReportEngine.h"

#include <QString>

// Every page ("page N of M: <template page>") and below it every item: kind, name, rectangle in
// millimetres, frame, font family and size, and text (rich text as its plain text).
QString reportDisplayList(const platform::PreparedPages &pages);

// Compares the text with tests/fixtures/print/<name>.txt. On a difference the new text is written
// beside the test binary as <name>.txt and the message names the first differing line; with
// PELMARO_UPDATE_FIXTURES set the kept file is replaced instead. Returns the message, empty when
// the texts agree.
QString compareWithKeptDisplayList(const QString &name, const QString &actual);
