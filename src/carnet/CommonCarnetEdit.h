#pragma once
// Preparing the edit buffer for the editor: the state after the database opened, and a project
// of the register to edit.
struct TCarnetServices;
struct TEditBuffer;

#include <QtGlobal>

// The buffer as the start leaves it: no carnet, today as its start, the current user, the
// chamber and the workstation.
void ResetEditBuffer(TEditBuffer &buffer);

// Fills the edit buffer for editing the carnet of that id, with its goods, in mode emEdit with
// EditId that id; its serial goes into the buffer's serial (0: none, and the buffer's carnet stays
// as it was). Until the buffer holds that carnet its mode is emNone.
void SetEditFields(const TCarnetServices &services, qint64 id);
