// The client dataset's XML data packet: read, and what reads written again.
#include "FuzzSupport.h"

#include "platform/DataPacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUpOnce();
    try {
        const platform::DataPacket packet = platform::readDataPacket(fuzz::bytes(data, size));
        platform::readDataPacket(platform::writeDataPacket(packet));
    } catch (const platform::Exception &) {
    }
    return 0;
}
