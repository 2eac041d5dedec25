#pragma once
// Small numeric helpers of the tab bar.

namespace XUIMaths
{

// `maximum` when value > maximum, else `minimum` when value < minimum, else
// value. The upper bound is tested first, so with minimum > maximum the result
// is still one of the two bounds; a NaN value comes back unchanged.
double Clamp(double value, double minimum, double maximum);

} // namespace XUIMaths
