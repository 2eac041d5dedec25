/*
 * Limits a number to a range: 120 within 0 to 100 gives 100.
 */
#include "ui/tabbar/xuimaths.h"

namespace XUIMaths
{

double Clamp(double value, double minimum, double maximum)
{
    if (value > maximum)
        return maximum;
    if (value < minimum)
        return minimum;
    return value;
}

} // namespace XUIMaths
