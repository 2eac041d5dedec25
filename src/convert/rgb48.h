#pragma once
// Rewrites a finished TIFF as 48-bit colour: every page becomes RGB at 16 bits
// a sample (each 8-bit value v as v × 257; transparent parts over white),
// band by band, so memory stays a few rows whatever the page size. The pages'
// resolution and descriptive tags are kept; so is the compression where it can
// hold 16-bit samples (CCITT and JPEG become LZW). The new file is written
// under a temporary name beside the old one and then takes its name, so a
// failure leaves the old file as it was.
//
// Any thread; nothing throws. `stop`, when given, is tested between bands of
// rows: a stopped rewrite leaves the old file as it was and says Stopped.

#include "platform/result.h"

#include <QString>
#include <atomic>

namespace convert
{

// A missing file is left alone and is no failure (nothing to rewrite).
platform::Status writergb48(const QString &path, const std::atomic<bool> *stop = nullptr);

} // namespace convert
