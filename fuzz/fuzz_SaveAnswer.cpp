// The server's answer to the day's certificates sent with "save": the document and its status.
#include "FuzzSupport.h"

#include "worker/SaveAnswer.h"

#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUpOnce();
    try {
        (void)SaveAnswerStatus(QString::fromUtf8(fuzz::bytes(data, size)));
    } catch (const platform::Exception &) {
    }
    return 0;
}
