#pragma once
// The server's answer to a day's certificates sent with "save": an XML document whose status
// element holds the server's word on them.
#include <QString>

// The text of the answer's status element, trimmed. Raises platform::Exception when the answer is
// no XML document (or builds past what a read document may) or has no status element.
QString SaveAnswerStatus(const QString &answer);
