#pragma once
// The message catalogue: texts of the event ids and the application title, kept in an XML file
// in data/ (<messages><message id="0x40007101">text</message>...</messages>). The updater may
// replace the file, so it is read on every lookup.
#include <QString>
#include <QtGlobal>

namespace platform {

// data/XoqRussiaMessages.xml of the program folder.
QString messageCataloguePath();

// Text of the message with that id in the catalogue at path; empty when the file is missing,
// unreadable or not a well-formed catalogue, or holds no such id. Never raises.
QString lookupMessage(const QString &path, quint32 id) noexcept;

} // namespace platform
