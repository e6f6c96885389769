#pragma once
// Keeps the chamber key and passwords out of every event and message: the values of the query
// keys that carry them, and the secrets a program has named, wherever a text holds them (as they
// are, URL-encoded or XML-escaped), are replaced by "***". The event writer masks every event
// string this way; texts from a server that go into a message box are masked by their caller.
#include <QString>

// Names a secret of this process (the chamber key, a password); from then on MaskSecrets hides
// it. A value shorter than four characters is not hidden by its value (it would hide ordinary
// words), only where it stands as the value of a secret query key.
void HideSecretInLogs(const QString &value);

// The text with the secrets masked.
QString MaskSecrets(const QString &text);
