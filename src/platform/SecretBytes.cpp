/*
 * Overwrites key bytes through OPENSSL_cleanse, which compilers do not optimise away.
 */
#include "platform/SecretBytes.h"

#include <openssl/crypto.h>

namespace platform {

SecretBytes::~SecretBytes()
{
    if (!bytes_.isEmpty())
        OPENSSL_cleanse(bytes_.data(), size_t(bytes_.size()));
}

} // namespace platform
