#pragma once
// The main window's help line (short instructions and error texts written by the views) and its
// status bar text (hints and progress). Views write through these functions; the main window
// installs the widgets that show them. Without a main window (tests, early start) the texts are
// only kept, so tests can read them back.
#include <QString>

#include <functional>

void SetHelpLine(const QString &text);
QString HelpLineText();
void SetStatusText(const QString &text);
QString StatusText();

// Long file work's progress in the status bar: "Ожидайте... N из M МБ" (megabytes rounded up).
void SetWaitProgress(qint64 done, qint64 total);

// The text an action or a view writes when its view or work is not part of the program yet.
QString NotAvailableText();

// Installed by the main window; nullptr removes it.
void SetHelpLineSink(std::function<void(const QString &)> sink);
void SetStatusTextSink(std::function<void(const QString &)> sink);
