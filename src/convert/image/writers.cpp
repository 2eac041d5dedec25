#include "convert/image/writers.h"

#include "platform/imageprobe.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <libheif/heif.h>
#include <png.h>

namespace convert::image
{

namespace
{

// Rows of the page laid on white as 8-bit RGB or grey, a band at a time: each
// step works pixel by pixel, so the rows are those of a whole colour copy,
// which for a large 1-bit or grey page would be many times its size.
class PixelRows
{
public:
    PixelRows(const QImage &page, bool grey)
        : m_page(page), m_format(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888)
    {
    }
    const uchar *row(int y)
    {
        if (m_band.isNull() || y < m_top || y >= m_top + m_band.height()) {
            constexpr int bandRows = 64;
            m_top = y - y % bandRows;
            const int rows = std::min(bandRows, m_page.height() - m_top);
            m_band = platform::opaqueOnWhite(m_page.copy(0, m_top, m_page.width(), rows))
                         .convertToFormat(m_format);
        }
        return m_band.constScanLine(y - m_top);
    }

private:
    const QImage &m_page;
    const QImage::Format m_format;
    QImage m_band;
    int m_top = 0;
};

// libjpeg keeps every block of a page until the end when it works out
// Huffman tables of the page's own: 3 bytes a pixel in colour, 2 in grey. Past
// this the standard tables are used, which need only a few rows.
constexpr qint64 kOptimisedJpegBytes = 256LL << 20;

// ---- JPEG ---------------------------------------------------------------

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegFailed(j_common_ptr info)
{
    auto *error = reinterpret_cast<JpegError *>(info->err);
    (*info->err->format_message)(info, error->message);
    std::longjmp(error->jump, 1);
}

// ---- PNG ----------------------------------------------------------------

struct PngError {
    std::jmp_buf jump;
    char message[256] = {};
};

void pngFailed(png_structp png, png_const_charp message)
{
    auto *error = static_cast<PngError *>(png_get_error_ptr(png));
    std::snprintf(error->message, sizeof error->message, "%s", message);
    std::longjmp(error->jump, 1);
}

void pngWarned(png_structp, png_const_charp)
{
}

QString heifText(const heif_error &error)
{
    return error.message
               ? QStringLiteral("the HEIC encoder failed (%1)").arg(QString::fromUtf8(error.message))
               : QStringLiteral("the HEIC encoder failed");
}

} // namespace

EncodedFile encodeJpeg(const QImage &page, int quality, bool grey, int dpi)
{
    EncodedFile out;
    if (page.isNull()) {
        out.error = QStringLiteral("there is no picture to write");
        return out;
    }
    PixelRows rows(page, grey);
    jpeg_compress_struct info{};
    JpegError jerr{};
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    info.err = jpeg_std_error(&jerr.manager);
    jerr.manager.error_exit = jpegFailed;
    if (setjmp(jerr.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        out.error = QStringLiteral("the JPEG encoder failed (%1)").arg(QString::fromLocal8Bit(jerr.message));
        return out;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(page.width());
    info.image_height = JDIMENSION(page.height());
    info.input_components = grey ? 1 : 3;
    info.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
    info.optimize_coding = qint64(page.width()) * page.height() * (grey ? 2 : 3) <= kOptimisedJpegBytes;
    info.density_unit = 1; // dots per inch
    info.X_density = UINT16(std::clamp(dpi, 1, 65535));
    info.Y_density = info.X_density;
    info.write_JFIF_header = TRUE;
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rows.row(int(info.next_scanline)));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    out.bytes = QByteArray(reinterpret_cast<const char *>(buffer), qsizetype(size));
    std::free(buffer);
    return out;
}

EncodedFile encodePng(const QImage &page, bool grey, int dpi)
{
    EncodedFile out;
    if (page.isNull()) {
        out.error = QStringLiteral("there is no picture to write");
        return out;
    }
    PixelRows rows(page, grey);
    PngError perr;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &perr, pngFailed, pngWarned);
    if (!png) {
        out.error = QStringLiteral("the PNG encoder could not start");
        return out;
    }
    png_infop pngInfo = png_create_info_struct(png);
    if (!pngInfo || setjmp(perr.jump)) {
        png_destroy_write_struct(&png, &pngInfo);
        out.bytes.clear();
        out.error =
            perr.message[0]
                ? QStringLiteral("the PNG encoder failed (%1)").arg(QString::fromLocal8Bit(perr.message))
                : QStringLiteral("the PNG encoder failed");
        return out;
    }
    png_set_write_fn(
        png, &out.bytes,
        [](png_structp p, png_bytep data, size_t length) {
            static_cast<QByteArray *>(png_get_io_ptr(p))
                ->append(reinterpret_cast<const char *>(data), qsizetype(length));
        },
        [](png_structp) {});
    png_set_IHDR(png, pngInfo, png_uint_32(page.width()), png_uint_32(page.height()), 8,
                 grey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (dpi > 0) {
        const auto perMetre = png_uint_32(std::lround(dpi / 0.0254));
        png_set_pHYs(png, pngInfo, perMetre, perMetre, PNG_RESOLUTION_METER);
    }
    png_write_info(png, pngInfo);
    for (int y = 0; y < page.height(); ++y)
        png_write_row(png, rows.row(y));
    png_write_end(png, pngInfo);
    png_destroy_write_struct(&png, &pngInfo);
    return out;
}

EncodedFile encodeHeic(const QImage &page)
{
    EncodedFile out;
    if (page.isNull()) {
        out.error = QStringLiteral("there is no picture to write");
        return out;
    }
    // The encoder takes the page whole, as 8-bit RGB.
    if (qint64(page.width()) * page.height() * 3 > kLargestHeicBytes) {
        out.error = QStringLiteral("the page is too large for a HEIC file (%1 x %2 pixels)")
                        .arg(page.width())
                        .arg(page.height());
        return out;
    }
    PixelRows rows(page, false);

    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(),
                                                                        heif_context_free);
    heif_encoder *rawEncoder = nullptr;
    heif_error result =
        heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &rawEncoder);
    if (result.code != heif_error_Ok) {
        out.error = heifText(result);
        return out;
    }
    std::unique_ptr<heif_encoder, decltype(&heif_encoder_release)> encoder(rawEncoder, heif_encoder_release);
    heif_encoder_set_lossy_quality(encoder.get(), heicQuality);

    heif_image *rawImage = nullptr;
    result = heif_image_create(page.width(), page.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                               &rawImage);
    if (result.code != heif_error_Ok) {
        out.error = heifText(result);
        return out;
    }
    std::unique_ptr<heif_image, decltype(&heif_image_release)> heifImage(rawImage, heif_image_release);
    result = heif_image_add_plane(heifImage.get(), heif_channel_interleaved, page.width(), page.height(), 8);
    if (result.code != heif_error_Ok) {
        out.error = heifText(result);
        return out;
    }
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(heifImage.get(), heif_channel_interleaved, &stride);
    if (!plane) {
        out.error = QStringLiteral("the HEIC encoder failed");
        return out;
    }
    for (int y = 0; y < page.height(); ++y)
        std::memcpy(plane + qsizetype(y) * stride, rows.row(y), size_t(page.width()) * 3);

    result = heif_context_encode_image(context.get(), heifImage.get(), encoder.get(), nullptr, nullptr);
    if (result.code != heif_error_Ok) {
        out.error = heifText(result);
        return out;
    }
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = [](heif_context *, const void *data, size_t size, void *userdata) {
        static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data), qsizetype(size));
        return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
    };
    result = heif_context_write(context.get(), &writer, &out.bytes);
    if (result.code != heif_error_Ok) {
        out.bytes.clear();
        out.error = heifText(result);
    }
    return out;
}

} // namespace convert::image
