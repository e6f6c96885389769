#pragma once
// The carnet the editor opens on. The register prepares it (a new carnet, a copy of another, or
// the project to edit, numbered with the serial chosen for it) and the editor reads it when it
// shows; the editor's save hands its own carnet to the repository.
#include "store/Carnet.h"
#include "store/GoodsRow.h"

#include <QList>
#include <QtGlobal>

struct TEditBuffer
{
    store::Carnet carnet;
    // The goods the editor starts with (a copy's or the project's own).
    QList<store::GoodsRow> goods;
    // The serial number chosen for the carnet; 0 when the workstation's range has none free.
    quint32 serial = 0;
};
