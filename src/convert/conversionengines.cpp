#include "convert/conversionrun.h"

namespace convert
{

ConversionEngines builtInEngines()
{
    // An engine joins the table here once it stands.
    ConversionEngines engines;
    return engines;
}

} // namespace convert
