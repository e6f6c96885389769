#pragma once
// One print of a carnet report: what is printed (only the data onto the pre-printed blank or a
// copy, the document kind, the pages) and what the template's functions find on the way (the
// scale, the running and carried totals, the end of the data, the template positions, the pages
// counted). The print view keeps one for its prints; the cover preview makes its own, so the one
// never sees the other's choices.
#include <QtGlobal>

namespace platform {
class ReportPositions;
}

struct TPrintContext
{
    // ---- chosen by the print view
    bool PrintOnForm = false; // print only the data onto the pre-printed blank
    quint8 PrintDocType = 0;  // 0 cover, 1 re-import, 2 export, 3 import, 4 re-export, 5 transit
    quint8 PageSelection = 0; // 0 all pages, 1 odd pages, 2 even pages

    // ---- found while the report is prepared
    double ReportScale = 1.0;                // report units per millimetre
    double RunningTotals[3] = {0, 0, 0};     // sums handed over by CurrentData since the start
    double CarriedTotals[3] = {0, 0, 0};     // sums brought forward onto the current page
    bool DataEnded = false;                  // set by SetDataEnd: the last footer shows no sums
    const platform::ReportPositions *SavedPositions = nullptr; // owned by whoever prepares
    int PreparedPageCount = 0;               // pages found by the counting preparation (0: none)
};
