#include "platform/ocr.h"

#include <tesseract/baseapi.h>

#include <dlfcn.h>
#include <memory>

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

// tesseract splits parts of its work over OpenMP teams. Our runs already
// spread pages over the cores, and nested teams only fight them for the same
// cores, so a recognising thread runs its teams alone. The limit belongs to
// the calling thread (OpenMP keeps it per thread), so it is set on each
// recognising thread before its first call; the environment is left as the
// user gave it, for this process and for every program it starts. The OpenMP
// runtime is the one tesseract brings, looked up where it is loaded: a
// tesseract built without OpenMP needs nothing.
void keepTeamsToThisThread()
{
    using SetMaxActiveLevels = void (*)(int);
    static const auto setMaxActiveLevels =
        reinterpret_cast<SetMaxActiveLevels>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setMaxActiveLevels)
        setMaxActiveLevels(0); // no level runs a team of more than this thread
}

tesseract::TessBaseAPI *threadRecogniser()
{
    thread_local Recogniser recogniser;
    if (!recogniser.tried) {
        recogniser.tried = true;
        keepTeamsToThisThread();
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

} // namespace platform::ocr
