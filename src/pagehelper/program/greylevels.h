#pragma once
// A page's grey levels, each exactly the level QImage's own conversion to
// Format_Grayscale8 gives its pixel (the writers convert colour pages that
// way, so a page turned grey here writes the same file), without converting
// every pixel through Qt's colour transform: a page holds few colours, each
// is converted once and remembered. Helper process only.

#include <QImage>

namespace pagehelper
{

// The page as Format_Grayscale8, in memory from platform::newPicture; null
// when there is not memory enough.
QImage greyPage(const QImage &page);

// The page cut to 1 bit (Format_Mono, white 0 and black 1) where its grey
// level is below `blackBelow`; null when there is not memory enough.
QImage oneBitPage(const QImage &page, int blackBelow);

} // namespace pagehelper
