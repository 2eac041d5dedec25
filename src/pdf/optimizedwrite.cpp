#include "pdf/optimizedwrite.h"

#include "platform/unpackmeasure.h"

#include <QStringList>

#include <qpdf/Pl_DCT.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <set>
#include <stdexcept>
#include <string>

#include <zlib.h>

namespace qpdfencryptor
{

namespace
{

// qpdf's program leaves pictures of at most 128 samples a side or 16384 in
// all as they are, and moves inline pictures of 1 KB and more out.
constexpr long long kSmallestSide = 128;
constexpr long long kSmallestArea = 16384;
constexpr size_t kSmallestInlinePicture = 1024;

// A picture's width or height as libjpeg takes it (a real number is cut to
// its whole part, as qpdf does); 0 when it is none.
long long side(QPDFObjectHandle value)
{
    if (value.isInteger())
        return value.getIntValue() > 0 ? value.getIntValue() : 0;
    if (value.isNumber() && value.getNumericValue() >= 1 && value.getNumericValue() < 1e9)
        return static_cast<long long>(value.getNumericValue());
    return 0;
}

// The JPEG that takes the place of a picture, when a JPEG may and is smaller
// than its stream; empty otherwise.
std::string asjpeg(QPDFObjectHandle picture, qint64 budget)
{
    QPDFObjectHandle dict = picture.getDict();
    const long long width = side(dict.getKey("/Width"));
    const long long height = side(dict.getKey("/Height"));
    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    if (width == 0 || height == 0 || !bits.isInteger() || bits.getIntValue() != 8 || !space.isName() ||
        dict.hasKey("/Decode"))
        return {};
    int components = 0;
    J_COLOR_SPACE jpegspace = JCS_UNKNOWN;
    if (space.getName() == "/DeviceGray") {
        components = 1;
        jpegspace = JCS_GRAYSCALE;
    } else if (space.getName() == "/DeviceRGB") {
        components = 3;
        jpegspace = JCS_RGB;
    } else if (space.getName() == "/DeviceCMYK") {
        components = 4;
        jpegspace = JCS_CMYK;
    } else {
        return {};
    }
    if (width <= kSmallestSide || height <= kSmallestSide || width * height <= kSmallestArea ||
        width * height * components > budget)
        return {};
    // Asked without a pipeline, libqpdf only says whether it would decode
    // (a JPEG, JBIG2 or fax picture it would not).
    if (!picture.pipeStreamData(nullptr, 0, qpdf_dl_specialized, true))
        return {};
    std::string jpeg;
    Pl_String collect("jpeg", nullptr, jpeg);
    Pl_DCT encode("jpeg", &collect, JDIMENSION(width), JDIMENSION(height), components, jpegspace);
    // The encoder holds the samples it is given: no more than the budget.
    unpackmeasure::CountingPipeline samples(budget, &encode);
    try {
        bool attempted = false;
        if (!picture.pipeStreamData(&samples, &attempted, 0, qpdf_dl_specialized, true, false) ||
            !attempted || samples.over())
            return {};
        encode.finish();
    } catch (const std::exception &) {
        return {};
    }
    if (jpeg.empty() || qint64(jpeg.size()) >= storedlength(picture))
        return {};
    return jpeg;
}

// zlib at a level of its own, so that the level of one file never depends on
// libqpdf's process-wide one.
class LevelDeflate : public Pipeline
{
public:
    LevelDeflate(int level, std::string &out) : Pipeline("level deflate", nullptr), m_out(out)
    {
        if (deflateInit(&m_zs, level) != Z_OK)
            throw std::runtime_error("zlib cannot start");
    }
    ~LevelDeflate() override { deflateEnd(&m_zs); }

    void write(unsigned char const *data, size_t len) override { pump(data, len, Z_NO_FLUSH); }
    void finish() override { pump(nullptr, 0, Z_FINISH); }

private:
    void pump(unsigned char const *data, size_t len, int flush)
    {
        m_zs.next_in = const_cast<unsigned char *>(data);
        m_zs.avail_in = uInt(len);
        unsigned char buffer[65536];
        int status = Z_OK;
        do {
            m_zs.next_out = buffer;
            m_zs.avail_out = sizeof buffer;
            status = deflate(&m_zs, flush);
            if (status == Z_STREAM_ERROR)
                throw std::runtime_error("zlib failed");
            m_out.append(reinterpret_cast<const char *>(buffer), sizeof buffer - m_zs.avail_out);
        } while (m_zs.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }

    z_stream m_zs{};
    std::string &m_out;
};

bool isflate(QPDFObjectHandle dict)
{
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isArray() && filter.getArrayNItems() == 1)
        filter = filter.getArrayItem(0);
    return filter.isNameAndEquals("/FlateDecode") || filter.isNameAndEquals("/Fl");
}

} // namespace

qint64 storedlength(QPDFObjectHandle stream)
{
    QPDFObjectHandle length = stream.getDict().getKey("/Length");
    if (length.isInteger() && length.getIntValue() > 0)
        return length.getIntValue();
    return qint64(stream.getRawStreamData()->getSize());
}

void movepicturesout(QPDF &pdf)
{
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages())
        page.externalizeInlineImages(kSmallestInlinePicture);
}

int optimizepictures(QPDF &pdf, qint64 budget)
{
    std::set<QPDFObjGen> seen;
    int replaced = 0;
    for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        for (auto &[name, picture] : page.getImages()) {
            if (!seen.insert(picture.getObjGen()).second)
                continue;
            const std::string jpeg = asjpeg(picture, budget);
            if (jpeg.empty())
                continue;
            picture.replaceStreamData(jpeg, QPDFObjectHandle::newName("/DCTDecode"),
                                      QPDFObjectHandle::newNull());
            ++replaced;
        }
    }
    return replaced;
}

void recompressonce(QPDF &pdf, int level, qint64 budget)
{
    for (QPDFObjectHandle &object : pdf.getAllObjects()) {
        if (!object.isStream())
            continue;
        QPDFObjectHandle dict = object.getDict();
        // The writer makes its own object and cross-reference streams.
        QPDFObjectHandle type = dict.getKey("/Type");
        if (type.isNameAndEquals("/Metadata") || type.isNameAndEquals("/ObjStm") ||
            type.isNameAndEquals("/XRef"))
            continue;
        // What the general level does not decode (JPEG, JBIG2, fax, unknown
        // filters) is left for the writer, which copies it as it stands.
        if (!object.pipeStreamData(nullptr, 0, qpdf_dl_generalized, true))
            continue;
        std::string encoded;
        bool decoded = false;
        try {
            // Only a stream decoded to its end is replaced: a damaged one is
            // left for the writer, which keeps its stored bytes.
            bool attempted = false;
            LevelDeflate deflater(level, encoded);
            unpackmeasure::CountingPipeline unpacked(budget, &deflater);
            decoded = object.pipeStreamData(&unpacked, &attempted, 0, qpdf_dl_generalized, true, false) &&
                      attempted && !unpacked.over();
            if (decoded)
                deflater.finish();
        } catch (const std::exception &) {
            decoded = false;
        }
        if (!decoded)
            continue;
        // A scanner's Flate picture often carries a predictor that a plain
        // deflate of its samples cannot beat.
        if (dict.getKey("/Subtype").isNameAndEquals("/Image") && isflate(dict) &&
            qint64(encoded.size()) >= storedlength(object)) {
            object.setFilterOnWrite(false);
            continue;
        }
        object.replaceStreamData(encoded, QPDFObjectHandle::newName("/FlateDecode"),
                                 QPDFObjectHandle::newNull());
        object.setFilterOnWrite(false);
    }
}

void writeoptimized(QPDF &pdf, const QString &forced, Pipeline *output)
{
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(output);
    const QStringList parts = forced.split('.');
    writer.forcePDFVersion(forced.section('.', 0, 1).toStdString(), parts.size() > 2 ? parts[2].toInt() : 0);
    writer.setCompressStreams(true);
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setLinearization(true);
    writer.setNewlineBeforeEndstream(true);
    writer.write();
}

} // namespace qpdfencryptor
