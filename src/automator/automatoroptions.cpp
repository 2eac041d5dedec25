/*
 * Trims the row text, then looks it up in the conversion's table.
 */
#include "automator/automatoroptions.h"

#include "convert/tiffcompression.h"

namespace automator
{

int compressionCode(const QString &rowText)
{
    return convert::tiffCompressionCode(rowText.trimmed());
}

} // namespace automator
