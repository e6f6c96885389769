#pragma once
// The editor as the main window's view "fEdit": each editor the window creates has its requests
// (hold the window's actions while changes are unsaved, show it again, back to the register)
// connected to the window.
class TfMain;

void RegisterEditView(TfMain &main);
