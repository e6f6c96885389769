#pragma once
// The green cover of a carnet in the report engine. Errors are written under the data module's
// place names ("DataModuleCarnet.TDM.ReportGreen", ...) and shown in the help line.
#include <QtGlobal>

namespace platform {
class Report;
}
namespace store {
struct Carnet;
class CarnetRepository;
}

// Fills the cover's face objects from the carnet; onForm hides every other object of "Page1",
// so only the data prints onto the pre-printed cover.
void SetDateFaceGreen(platform::Report &report, const store::Carnet &carnet, bool onForm);
// Loads data/GreenFull.fr3 into report and shows the cover of the carnet of that id in the preview.
void ReportGreen(platform::Report &report, store::CarnetRepository &carnets, qint64 carnetId);
