#pragma once
// The editor as the main window's view "fEdit": each editor the window creates gets the carnet
// services and has its requests (hold the window's actions while changes are unsaved, show it
// again, back to the register) connected to the window.
class TfMain;
struct TCarnetServices;

void RegisterEditView(TfMain &main, const TCarnetServices &services);
