#pragma once
// The carnet the editor opens on, with what the editor is to do with it. The register and the
// main window prepare it (a new carnet, a copy of another, or the project to edit, numbered with
// the serial chosen for it) and the editor reads it when it shows; the editor's save hands its own
// carnet to the repository.
#include "store/Carnet.h"
#include "store/GoodsRow.h"

#include <QList>
#include <QtGlobal>

// What the carnet editor is doing.
enum TEditMode : int {
    emNone = 0,
    emNew = 1,
    emEdit = 2,
    emTemplate = 3, // a new carnet filled from an existing one
};

struct TEditBuffer
{
    // Set by whoever prepares the buffer, together with its carnet: emNew and emTemplate save the
    // carnet as a new row, emEdit replaces the row EditId. A save leaves emEdit on the row it
    // wrote; the editor clears both when it closes, so no mode outlives the editor that used it.
    TEditMode EditMode = emNone;
    qint32 EditId = 0; // id of the Ccod row under edit

    store::Carnet carnet;
    // The goods the editor starts with (a copy's or the project's own).
    QList<store::GoodsRow> goods;
    // The serial number chosen for the carnet; 0 when the workstation's range has none free.
    quint32 serial = 0;
};
