#include "convert/conversionrun.h"

#include "convert/image/imagerun.h"

namespace convert
{

ConversionEngines builtInEngines()
{
    // An engine joins the table here once it stands.
    ConversionEngines engines;
    engines.processall = image::processall;
    return engines;
}

} // namespace convert
