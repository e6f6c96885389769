#pragma once
// The message catalogue: texts of the event ids and the application title, kept in an XML file
// in data/ (<messages><message id="0x40007101">text</message>...</messages>). The updater
// replaces the file only while the programs are not running (it starts the main program again).
#include <QString>
#include <QtGlobal>

namespace platform {

// data/XoqRussiaMessages.xml of the program folder.
QString messageCataloguePath();

// Text of the message with that id in the catalogue at path; empty when the file is missing,
// unreadable or not a well-formed catalogue, or holds no such id. Never raises.
QString lookupMessage(const QString &path, quint32 id) noexcept;

// The same from the catalogue read once for the process (again only when another path is asked
// for): the event writer's lookup, which must not read a file per event. Never raises.
QString cachedMessage(const QString &path, quint32 id) noexcept;

} // namespace platform
