#include "platform/ocr.h"

#include <tesseract/baseapi.h>

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace platform::ocr
{

namespace
{

struct Recogniser {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    bool tried = false;

    ~Recogniser()
    {
        if (api)
            api->End();
    }
};

tesseract::TessBaseAPI *threadRecogniser()
{
    thread_local Recogniser recogniser;
    if (!recogniser.tried) {
        recogniser.tried = true;
        auto api = std::make_unique<tesseract::TessBaseAPI>();
        if (api->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) == 0)
            recogniser.api = std::move(api);
    }
    return recogniser.api.get();
}

QString lineText(const char *utf8)
{
    QString line = QString::fromUtf8(utf8);
    // tesseract ends every line it reports with a line end (and a paragraph's
    // last line with two); the join below supplies the only separators.
    while (line.endsWith(u'\n'))
        line.chop(1);
    return line;
}

// Pages of more pixels than this are read 1 bit a pixel where they are
// two-tone; smaller ones are read grey, as they always were.
constexpr qint64 kLargestGreyPixels = 100'000'000;

// The page as the recogniser's 1-bit form (first pixel in the high bit, 1 for
// white; white is a colour of grey level 128 and up, as where the writers cut)
// when it is a large two-tone page of one black and one white colour; else null.
QImage largeOneBitPage(const QImage &image)
{
    if (qint64(image.width()) * image.height() <= kLargestGreyPixels || image.hasAlphaChannel() ||
        (image.format() != QImage::Format_Mono && image.format() != QImage::Format_MonoLSB) ||
        image.colorCount() != 2)
        return {};
    const bool firstWhite = qGray(image.color(0)) >= 128;
    if (firstWhite == (qGray(image.color(1)) >= 128))
        return {};
    QImage bits = image.convertToFormat(QImage::Format_Mono);
    if (firstWhite)
        bits.invertPixels();
    return bits;
}

} // namespace

bool available()
{
    return threadRecogniser() != nullptr;
}

QString recognize(const QImage &image, int dpi)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};
    tesseract::TessBaseAPI *api = threadRecogniser();
    if (!api)
        return {};

    // A large two-tone page goes in as it is, 1 bit a pixel: its grey copy
    // would be eight times its size, and the recogniser copies what it gets.
    const QImage oneBit = largeOneBitPage(image);
    if (!oneBit.isNull()) {
        api->SetImage(oneBit.constBits(), oneBit.width(), oneBit.height(), 0,
                      static_cast<int>(oneBit.bytesPerLine()));
    } else {
        const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
        api->SetImage(grey.constBits(), grey.width(), grey.height(), 1,
                      static_cast<int>(grey.bytesPerLine()));
    }
    api->SetSourceResolution(dpi >= 70 ? dpi : 72);

    QStringList lines;
    if (api->Recognize(nullptr) == 0) {
        std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
        if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
            do {
                std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                lines << lineText(text ? text.get() : "");
            } while (it->Next(tesseract::RIL_TEXTLINE));
        }
    }
    api->Clear();
    return lines.join(u'\n');
}

void keepOneRecognitionThread(char **argv)
{
    if (std::getenv("OMP_THREAD_LIMIT"))
        return;
    if (::setenv("OMP_THREAD_LIMIT", "1", 1) != 0)
        return;
    ::execv("/proc/self/exe", argv);
    // The new start failed: go on in this process, with OpenMP unlimited.
}

} // namespace platform::ocr
