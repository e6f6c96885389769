// The project document the project system sends (serv.xml): its row's attributes, dates and
// goods as the editor's import reads them.
#include "FuzzSupport.h"

#include "editing/EditFormImport.h"

#include <exception>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUpOnce();
    try {
        const TProjectDocument project(fuzz::bytes(data, size));
        (void)project.Attribute(QStringLiteral("holderName"));
        (void)project.Language();
        try {
            (void)project.DayNumberDate(QStringLiteral("expiration"));
        } catch (const std::exception &) {
        }
        try {
            (void)project.InsuranceDate();
        } catch (const std::exception &) {
        }
        (void)project.Goods(1);
    } catch (const std::exception &) {
    }
    return 0;
}
