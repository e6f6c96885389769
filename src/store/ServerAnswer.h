#pragma once
// The central server's refusal: an answer whose root is <dataPacket name="authfailed"> carrying
// the reason in its first <message>. Every request's answer is checked for it.
#include <QString>

namespace store {

// The refusal's reason (" " when it gives none); empty for any other answer. Read in one pass of a
// stream reader, without a tree, so that a changes answer of 100 000 changes costs no DOM. Raises
// platform::Exception when the answer is no XML or nested too deep.
QString AuthFailedMessage(const QString &answer);
// AuthFailedMessage into text; text is emptied first, so an answer that raises leaves none behind.
void GetErrorFromServer(const QString &answer, QString &text);

} // namespace store
