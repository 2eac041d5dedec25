/*
 * Tells whether a rewritten PDF is still encrypted the way its source was.
 */
#include "pdf/protection.h"

namespace qpdfencryptor
{

bool keepsprotection(const std::optional<Protection> &source, const std::optional<Protection> &copy)
{
    // Two unencrypted files match; one encrypted alone does not.
    if (!source || !copy)
        return source.has_value() == copy.has_value();
    if (source->V != copy->V || source->R != copy->R || source->P != copy->P)
        return false;
    return !source->onemethod() || *source == *copy;
}

} // namespace qpdfencryptor
