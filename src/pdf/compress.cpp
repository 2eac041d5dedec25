#include "pdf/compress.h"

#include "pdf/inlineimages.h"
#include "pdf/keptencryption.h"
#include "pdf/optimizedwrite.h"
#include "pdf/picturesamples.h"
#include "platform/cpulimit.h"
#include "platform/filenames.h"
#include "platform/fileoutput.h"
#include "platform/publisher.h"
#include "platform/steadyfilesource.h"
#include "platform/unpackmeasure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>

// Only std::shared_ptr from libqpdf, never its older pointer holder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFJob.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <jpeglib.h>
#include <zlib.h>

namespace qpdfencryptor
{

namespace
{

enum class OpenOutcome { Opened, WrongPassword, Failed };

// The reading of the file a document was opened through, kept to say whether
// its bytes could be read at all, whatever libqpdf made of a read that failed.
using Reading = std::shared_ptr<platform::SteadyFileSource>;

// Opens with the password as UTF-8 and, for the older encryption that takes
// single-byte passwords, as Latin-1. Only a regular file is read: a pipe or a
// device under the file's name is refused at once, never waited on.
// `reading` (when given) is the reading of the last try.
OpenOutcome openqpdf(QPDF &pdf, const QString &path, const QString &password, Reading *reading = nullptr)
{
    pdf.setSuppressWarnings(true);
    const QByteArray description = platform::nativePath(path);
    QList<QByteArray> tries{password.toUtf8()};
    if (password.toLatin1() != tries.first() &&
        password.toLatin1().toStdString().size() == size_t(password.size()))
        tries.append(password.toLatin1());
    for (const QByteArray &attempt : tries) {
        try {
            // Opened as a document file (openDocumentFile) at the first
            // read, read a block at a time, and held open for as long as the
            // document is read.
            Reading input = platform::SteadyFileSource::held(path, description.toStdString());
            if (reading)
                *reading = input;
            pdf.processInputSource(input, attempt.isEmpty() ? nullptr : attempt.constData());
            return OpenOutcome::Opened;
        } catch (const QPDFExc &e) {
            if (e.getErrorCode() != qpdf_e_password)
                return OpenOutcome::Failed;
        } catch (const std::exception &) {
            return OpenOutcome::Failed;
        }
    }
    return OpenOutcome::WrongPassword;
}

// A version text as numbers: "1.7.8" is 1, 7, extension level 8.
std::array<int, 3> versionparts(const QString &text)
{
    const QStringList parts = text.trimmed().split('.');
    std::array<int, 3> out{0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i)
        out[size_t(i)] = parts[i].toInt();
    return out;
}

// Components of an 8-bit picture that JPEG can hold, 0 for any other.
int jpegcomponents(QPDFObjectHandle dict)
{
    if (!dict.getKey("/Subtype").isNameAndEquals("/Image"))
        return 0;
    if (dict.getKey("/ImageMask").isBool() && dict.getKey("/ImageMask").getBoolValue())
        return 0;
    // A colour-key mask names exact sample values, which JPEG does not keep.
    if (dict.getKey("/Mask").isArray() || dict.hasKey("/SMaskInData"))
        return 0;
    QPDFObjectHandle bpc = dict.getKey("/BitsPerComponent");
    if (!bpc.isInteger() || bpc.getIntValue() != 8)
        return 0;
    QPDFObjectHandle cs = dict.getKey("/ColorSpace");
    if (cs.isName()) {
        const std::string name = cs.getName();
        if (name == "/DeviceGray")
            return 1;
        if (name == "/DeviceRGB")
            return 3;
        if (name == "/DeviceCMYK")
            return 4;
        return 0;
    }
    if (cs.isArray() && cs.getArrayNItems() == 2 && cs.getArrayItem(0).isNameAndEquals("/ICCBased")) {
        QPDFObjectHandle icc = cs.getArrayItem(1);
        if (icc.isStream()) {
            QPDFObjectHandle n = icc.getDict().getKey("/N");
            if (n.isInteger() && (n.getIntValue() == 1 || n.getIntValue() == 3 || n.getIntValue() == 4))
                return int(n.getIntValue());
        }
    }
    return 0;
}

qint64 decodedbytes(QPDFObjectHandle dict, int components)
{
    QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
    if (!w.isInteger() || !h.isInteger() || w.getIntValue() <= 0 || h.getIntValue() <= 0)
        return -1;
    if (w.getIntValue() > 1000000 || h.getIntValue() > 1000000)
        return std::numeric_limits<qint64>::max();
    return qint64(w.getIntValue()) * qint64(h.getIntValue()) * components;
}

// libjpeg reports errors by calling error_exit, which must not return: it
// jumps back to the call that was in progress.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void jpegerrorexit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1);
}
void jpegquiet(j_common_ptr, int)
{
}

// The JPEG grows in memory up to a limit: a picture whose JPEG would not be
// smaller than its present stream is given up as soon as it passes that size.
struct JpegDestination {
    jpeg_destination_mgr mgr;
    std::vector<unsigned char> bytes;
    size_t limit = 0;
    JpegError *error = nullptr;
};

void destinit(j_compress_ptr cinfo)
{
    auto *d = reinterpret_cast<JpegDestination *>(cinfo->dest);
    d->bytes.resize(std::min<size_t>(65536, d->limit + 1));
    d->mgr.next_output_byte = d->bytes.data();
    d->mgr.free_in_buffer = d->bytes.size();
}
boolean destempty(j_compress_ptr cinfo)
{
    auto *d = reinterpret_cast<JpegDestination *>(cinfo->dest);
    const size_t used = d->bytes.size();
    if (used > d->limit)
        std::longjmp(d->error->jump, 2);
    d->bytes.resize(std::min(used * 2, d->limit + 1));
    d->mgr.next_output_byte = d->bytes.data() + used;
    d->mgr.free_in_buffer = d->bytes.size() - used;
    return TRUE;
}
void destterm(j_compress_ptr cinfo)
{
    auto *d = reinterpret_cast<JpegDestination *>(cinfo->dest);
    d->bytes.resize(d->bytes.size() - d->mgr.free_in_buffer);
}

// Gathers a picture's decoded samples into whole lines and takes them one at
// a time, refusing more lines than the picture declares.
class LineSink : public Pipeline
{
public:
    LineSink(const char *name, Pipeline *next, int width, int height, int components)
        : Pipeline(name, next), m_height(height), m_row(size_t(width) * size_t(components))
    {
        m_line.reserve(m_row);
    }

    void write(unsigned char const *data, size_t len) override
    {
        while (len > 0) {
            if (m_lines >= m_height) // more samples than the picture's size says: a bomb or a lie
                throw std::runtime_error("picture larger than declared");
            const size_t take = std::min(len, m_row - m_line.size());
            m_line.insert(m_line.end(), data, data + take);
            data += take;
            len -= take;
            if (m_line.size() == m_row) {
                takeline(m_line.data(), m_lines);
                m_line.clear();
                ++m_lines;
            }
        }
    }

protected:
    virtual void takeline(unsigned char *line, int index) = 0;
    bool complete() const { return m_lines == m_height && m_line.empty(); }

private:
    int m_height;
    size_t m_row;
    std::vector<unsigned char> m_line;
    int m_lines = 0;
};

// Receives a picture's decoded samples from libqpdf and hands them to libjpeg
// one scan line at a time, so memory holds a line and the JPEG so far.
class JpegSink : public LineSink
{
public:
    JpegSink(int width, int height, int components, int quality, size_t limit)
        : LineSink("jpeg sink", nullptr, width, height, components)
    {
        m_cinfo.err = jpeg_std_error(&m_error.mgr);
        m_error.mgr.error_exit = jpegerrorexit;
        m_error.mgr.emit_message = jpegquiet;
        m_dest.limit = limit;
        m_dest.error = &m_error;
        m_dest.mgr.init_destination = destinit;
        m_dest.mgr.empty_output_buffer = destempty;
        m_dest.mgr.term_destination = destterm;
        if (setjmp(m_error.jump)) {
            m_failed = true;
            return;
        }
        jpeg_create_compress(&m_cinfo);
        m_created = true;
        m_cinfo.dest = &m_dest.mgr;
        m_cinfo.image_width = JDIMENSION(width);
        m_cinfo.image_height = JDIMENSION(height);
        m_cinfo.input_components = components;
        m_cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
        jpeg_set_defaults(&m_cinfo);
        jpeg_set_quality(&m_cinfo, quality, TRUE);
        // Optimised Huffman tables would hold every coefficient of the picture
        // for a second pass; one pass keeps memory to a few lines.
        m_cinfo.optimize_coding = FALSE;
        jpeg_start_compress(&m_cinfo, TRUE);
    }
    ~JpegSink() override
    {
        if (m_created)
            jpeg_destroy_compress(&m_cinfo);
    }

    void write(unsigned char const *data, size_t len) override
    {
        if (!m_failed) {
            try {
                LineSink::write(data, len);
            } catch (const std::exception &) {
                m_failed = true;
            }
        }
        if (m_failed)
            throw std::runtime_error("picture not encoded");
    }
    void finish() override
    {
        if (m_failed || !complete()) {
            m_failed = true;
            return;
        }
        if (setjmp(m_error.jump)) {
            m_failed = true;
            return;
        }
        jpeg_finish_compress(&m_cinfo);
        m_done = true;
    }

    bool done() const { return m_done && !m_failed; }
    const std::vector<unsigned char> &bytes() const { return m_dest.bytes; }

protected:
    void takeline(unsigned char *line, int) override
    {
        if (m_failed)
            return;
        if (setjmp(m_error.jump)) {
            m_failed = true;
            return;
        }
        JSAMPROW row = line;
        jpeg_write_scanlines(&m_cinfo, &row, 1);
    }

private:
    jpeg_compress_struct m_cinfo{};
    JpegError m_error{};
    JpegDestination m_dest{};
    bool m_created = false;
    bool m_failed = false;
    bool m_done = false;
};

// Shrinks a picture by averaging the samples each new sample covers, one line
// at a time: memory holds a line of each size, whatever the picture's size.
// Weights are kept as whole numbers of a common unit (the two sizes
// multiplied), so the coverage of every sample is exact.
class Downsampler : public LineSink
{
public:
    Downsampler(int inwidth, int inheight, int outwidth, int outheight, int components, Pipeline *next)
        : LineSink("downsampler", next, inwidth, inheight, components), m_inheight(inheight),
          m_outwidth(outwidth), m_outheight(outheight), m_components(components), m_next(next),
          m_across(size_t(outwidth) * size_t(components)), m_sum(m_across, 0.0f), m_shrunk(m_across, 0.0f),
          m_out(m_across)
    {
        for (qint64 ox = 0; ox < outwidth; ++ox) {
            m_firsttap.push_back(m_taps.size());
            const qint64 lo = ox * inwidth, hi = (ox + 1) * inwidth;
            for (qint64 ix = lo / outwidth; ix * outwidth < hi && ix < inwidth; ++ix) {
                const qint64 cover = std::min(hi, (ix + 1) * outwidth) - std::max(lo, ix * outwidth);
                if (cover > 0)
                    m_taps.push_back({int(ix), float(double(cover) / double(inwidth))});
            }
        }
        m_firsttap.push_back(m_taps.size());
    }

    void finish() override
    {
        if (!complete() || m_emitted != m_outheight)
            throw std::runtime_error("picture smaller than declared");
        m_next->finish();
    }

protected:
    void takeline(unsigned char *line, int index) override
    {
        const int c = m_components;
        for (int ox = 0; ox < m_outwidth; ++ox) {
            float *to = m_shrunk.data() + size_t(ox) * size_t(c);
            std::fill(to, to + c, 0.0f);
            for (size_t t = m_firsttap[size_t(ox)]; t < m_firsttap[size_t(ox) + 1]; ++t) {
                const unsigned char *from = line + size_t(m_taps[t].source) * size_t(c);
                for (int k = 0; k < c; ++k)
                    to[k] += m_taps[t].weight * float(from[k]);
            }
        }
        // This input line covers [lo, hi) in the common unit; output line
        // m_emitted covers [m_emitted, m_emitted + 1) times the input height.
        const qint64 lo = qint64(index) * m_outheight, hi = (qint64(index) + 1) * m_outheight;
        while (m_emitted < m_outheight) {
            const qint64 start = qint64(m_emitted) * m_inheight, end = start + m_inheight;
            const qint64 cover = std::min(hi, end) - std::max(lo, start);
            if (cover > 0) {
                const float weight = float(double(cover) / double(m_inheight));
                for (size_t i = 0; i < m_across; ++i)
                    m_sum[i] += weight * m_shrunk[i];
            }
            if (end > hi)
                break;
            for (size_t i = 0; i < m_across; ++i)
                m_out[i] = (unsigned char)std::clamp(int(std::lround(m_sum[i])), 0, 255);
            std::fill(m_sum.begin(), m_sum.end(), 0.0f);
            ++m_emitted;
            m_next->write(m_out.data(), m_out.size());
        }
    }

private:
    struct Tap {
        int source;
        float weight;
    };

    int m_inheight, m_outwidth, m_outheight, m_components;
    Pipeline *m_next;
    size_t m_across;
    std::vector<size_t> m_firsttap;
    std::vector<Tap> m_taps;
    std::vector<float> m_sum, m_shrunk;
    std::vector<unsigned char> m_out;
    int m_emitted = 0;
};

using Matrix = std::array<double, 6>;
constexpr Matrix identity{1, 0, 0, 1, 0, 0};

// `first` applied, then `then`.
Matrix concat(const Matrix &first, const Matrix &then)
{
    const Matrix &m = first, &n = then;
    return {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],        m[2] * n[0] + m[3] * n[2],
            m[2] * n[1] + m[3] * n[3], m[4] * n[0] + m[5] * n[2] + n[4], m[4] * n[1] + m[5] * n[3] + n[5]};
}

// Samples per inch along a picture's own two axes, the lowest at which any
// drawing shows it: a picture drawn small on one page and large on another
// keeps what the large drawing needs.
struct Drawn {
    double x = std::numeric_limits<double>::infinity();
    double y = std::numeric_limits<double>::infinity();
};
using DrawnPictures = std::map<QPDFObjGen, Drawn>;

// Follows a content stream's transformation (q, Q, cm) to every picture it
// draws with Do, also through form XObjects and their /Matrix.
class DrawFinder : public QPDFObjectHandle::ParserCallbacks
{
public:
    DrawFinder(DrawnPictures &found, std::set<QPDFObjGen> &open, QPDFObjectHandle resources, Matrix ctm,
               int depth)
        : m_found(found), m_open(open), m_resources(resources), m_ctm(ctm), m_depth(depth)
    {
    }

    void handleObject(QPDFObjectHandle object) override
    {
        if (!object.isOperator()) {
            m_operands.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        if (op == "q") {
            m_saved.push_back(m_ctm);
        } else if (op == "Q") {
            if (!m_saved.empty()) {
                m_ctm = m_saved.back();
                m_saved.pop_back();
            }
        } else if (op == "cm") {
            Matrix m{};
            if (m_operands.size() != 6)
                throw std::runtime_error("cm without six numbers");
            for (size_t i = 0; i < 6; ++i) {
                if (!m_operands[i].isNumber())
                    throw std::runtime_error("cm without six numbers");
                m[i] = m_operands[i].getNumericValue();
            }
            m_ctm = concat(m, m_ctm);
        } else if (op == "Do" && m_operands.size() == 1 && m_operands[0].isName()) {
            draw(m_operands[0].getName());
        }
        m_operands.clear();
    }
    void handleEOF() override {}

private:
    void draw(const std::string &name)
    {
        QPDFObjectHandle xobjects =
            m_resources.isDictionary() ? m_resources.getKey("/XObject") : QPDFObjectHandle::newNull();
        if (!xobjects.isDictionary())
            return;
        QPDFObjectHandle xobject = xobjects.getKey(name);
        if (!xobject.isStream())
            return;
        QPDFObjectHandle dict = xobject.getDict();
        const QPDFObjGen id = xobject.getObjGen();
        if (dict.getKey("/Subtype").isNameAndEquals("/Image")) {
            QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
            const double across = std::hypot(m_ctm[0], m_ctm[1]) / 72.0;
            const double down = std::hypot(m_ctm[2], m_ctm[3]) / 72.0;
            if (!w.isInteger() || !h.isInteger() || !(across > 0) || !(down > 0))
                return;
            Drawn &d = m_found[id];
            d.x = std::min(d.x, double(w.getIntValue()) / across);
            d.y = std::min(d.y, double(h.getIntValue()) / down);
        } else if (dict.getKey("/Subtype").isNameAndEquals("/Form")) {
            if (m_depth >= 32 || m_open.count(id))
                return;
            Matrix m = identity;
            QPDFObjectHandle matrix = dict.getKey("/Matrix");
            if (matrix.isArray() && matrix.getArrayNItems() == 6) {
                for (int i = 0; i < 6; ++i)
                    if (matrix.getArrayItem(i).isNumber())
                        m[size_t(i)] = matrix.getArrayItem(i).getNumericValue();
            }
            QPDFObjectHandle resources = dict.getKey("/Resources");
            m_open.insert(id);
            DrawFinder inner(m_found, m_open, resources.isDictionary() ? resources : m_resources,
                             concat(m, m_ctm), m_depth + 1);
            QPDFObjectHandle::parseContentStream(xobject, &inner);
            m_open.erase(id);
        }
    }

    DrawnPictures &m_found;
    std::set<QPDFObjGen> &m_open;
    QPDFObjectHandle m_resources;
    Matrix m_ctm;
    int m_depth;
    std::vector<QPDFObjectHandle> m_operands;
    std::vector<Matrix> m_saved;
};

// Where every page draws its pictures. Empty when any content stream cannot
// be read through: a picture's size on an unreadable page is unknown, so no
// picture is made smaller on a guess.
DrawnPictures drawnpictures(QPDF &pdf)
{
    DrawnPictures found;
    std::set<QPDFObjGen> open;
    try {
        pdf.getWarnings();
        for (QPDFPageObjectHelper &page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            Matrix start = identity;
            QPDFObjectHandle unit = page.getObjectHandle().getKey("/UserUnit");
            if (unit.isNumber() && unit.getNumericValue() > 0)
                start = {unit.getNumericValue(), 0, 0, unit.getNumericValue(), 0, 0};
            DrawFinder finder(found, open, page.getAttribute("/Resources", false), start, 0);
            page.parseContents(&finder);
        }
        if (pdf.anyWarnings())
            return {};
    } catch (const std::exception &) {
        return {};
    }
    return found;
}

// The size a picture takes so that no drawing of it shows more than
// `resolution` samples per inch; its own size when it is drawn nowhere or
// coarsely enough.
std::pair<int, int> fittedsize(const DrawnPictures &drawn, QPDFObjectHandle stream, int resolution)
{
    QPDFObjectHandle dict = stream.getDict();
    QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
    if (!w.isInteger() || !h.isInteger())
        return {0, 0};
    const int width = int(std::min<long long>(w.getIntValue(), std::numeric_limits<int>::max()));
    const int height = int(std::min<long long>(h.getIntValue(), std::numeric_limits<int>::max()));
    const auto found = drawn.find(stream.getObjGen());
    if (resolution <= 0 || found == drawn.end())
        return {width, height};
    // Half a sample per inch of slack, so rounding in a drawing's matrix never
    // resamples a picture that already fits.
    auto fit = [resolution](int size, double ppi) {
        if (!(ppi > resolution + 0.5) || !std::isfinite(ppi))
            return size;
        return std::clamp(int(std::lround(size * resolution / ppi)), 1, size);
    };
    return {fit(width, found->second.x), fit(height, found->second.y)};
}

// True when the picture now holds a smaller stream of itself: a JPEG at
// `quality`, or Flate when quality is 0, resampled to `size` when that is
// smaller than its own. Quality 0 at its own size leaves it alone.
bool reencodeimage(QPDFObjectHandle stream, int quality, std::pair<int, int> size)
{
    QPDFObjectHandle dict = stream.getDict();
    const int components = jpegcomponents(dict);
    if (components == 0)
        return false;
    const qint64 samples = decodedbytes(dict, components);
    if (samples <= 0 || samples > imagebudgetbytes)
        return false;
    const int width = int(dict.getKey("/Width").getIntValue());
    const int height = int(dict.getKey("/Height").getIntValue());
    const auto [newwidth, newheight] = size;
    const bool resample = newwidth > 0 && newheight > 0 && (newwidth < width || newheight < height) &&
                          newwidth <= width && newheight <= height;
    if (quality == 0 && !resample)
        return false;
    const qint64 present = storedlength(stream);
    if (present <= 0)
        return false;
    const int outwidth = resample ? newwidth : width;
    const int outheight = resample ? newheight : height;

    std::string encoded;
    try {
        if (quality > 0) {
            JpegSink sink(outwidth, outheight, components, quality, size_t(present - 1));
            Downsampler shrink(width, height, outwidth, outheight, components, &sink);
            Pipeline *first = resample ? static_cast<Pipeline *>(&shrink) : &sink;
            if (!pipepicturesamples(stream, first) || !sink.done())
                return false;
            encoded.assign(reinterpret_cast<const char *>(sink.bytes().data()), sink.bytes().size());
        } else {
            Pl_String collect("flate output", nullptr, encoded);
            Pl_Flate deflate("flate", &collect, Pl_Flate::a_deflate);
            Downsampler shrink(width, height, outwidth, outheight, components, &deflate);
            if (!pipepicturesamples(stream, &shrink))
                return false;
        }
    } catch (const std::exception &) {
        return false;
    }
    if (encoded.empty() || qint64(encoded.size()) >= present)
        return false;
    stream.replaceStreamData(encoded, QPDFObjectHandle::newName(quality > 0 ? "/DCTDecode" : "/FlateDecode"),
                             QPDFObjectHandle::newNull());
    if (resample) {
        dict.replaceKey("/Width", QPDFObjectHandle::newInteger(outwidth));
        dict.replaceKey("/Height", QPDFObjectHandle::newInteger(outheight));
    }
    return true;
}

// Moves a file onto `to`, also from another file system, where it is copied
// under a hidden name beside `to` first, so `to` is never half written.
bool movefile(const QString &from, const QString &to)
{
    return platform::moveFile(platform::nativePath(from), platform::nativePath(to), {},
                              platform::ModeRule::NewFile)
        .ok();
}

// A rewrite stands only with every page and the protection it was made from:
// libqpdf's writer may write a document's encryption by another method, or
// drop it, without a word.
bool matches(const PdfFacts &result, const PdfFacts &source)
{
    return result.opened && result.pages == source.pages && result.encrypted == source.encrypted &&
           keepsprotection(source.protection, result.protection);
}

void failwithoutgain(const QString &input, const QString &output, bool keepinput)
{
    if (platform::pathExists(output) && platform::canonicalPath(output) != platform::canonicalPath(input))
        platform::removeFile(output);
    if (!keepinput)
        movefile(input, output);
}

struct StreamFit {
    bool images = true;  // every picture decodes within imagebudgetbytes
    bool streams = true; // every stream within the budget
};

// The most a stream can grow when decoded, per stored byte: about 1100 for
// one Flate filter, 4096 for LZW; filters in a chain multiply, so a chain
// has no bound short of decoding it.
qint64 growthbound(QPDFObjectHandle filter)
{
    if (filter.isArray() && filter.getArrayNItems() == 1)
        filter = filter.getArrayItem(0);
    if (filter.isNull())
        return 1;
    if (!filter.isName())
        return std::numeric_limits<qint64>::max();
    return filter.getName().find("LZW") != std::string::npos ? 4096 : 1100;
}

// Whether every stream decodes within the budget (pictures within theirs).
// Only streams whose stored size could pass the limit are decoded to find
// out, each into a counter that stops at the limit; the file's total stops
// the measuring as well, so a file of many small bombs ends as quickly.
StreamFit streamsfit(QPDF &pdf, const DecodeBudget &budget)
{
    StreamFit fit;
    qint64 total = 0;
    for (QPDFObjectHandle &object : pdf.getAllObjects()) {
        if (!object.isStream())
            continue;
        QPDFObjectHandle dict = object.getDict();
        const bool image = dict.getKey("/Subtype").isNameAndEquals("/Image");
        if (image && decodedbytes(dict, 4) > imagebudgetbytes) {
            fit.images = false;
            continue; // left as it is: qpdf does not optimise it
        }
        const qint64 limit = image ? imagebudgetbytes : budget.stream;
        const qint64 stored = storedlength(object);
        const qint64 growth = growthbound(dict.getKey("/Filter"));
        if (growth <= 1 || (stored > 0 && stored <= limit / growth))
            continue;
        unpackmeasure::CountingPipeline sink(std::min(limit, budget.file - total));
        unpackmeasure::unpackInto(object, sink, qpdf_dl_specialized);
        total += sink.count();
        if (sink.over()) {
            if (image && total <= budget.file) {
                fit.images = false;
                continue;
            }
            fit.streams = false;
            return fit;
        }
    }
    return fit;
}

QMutex levelmutex;
int currentlevel = -2; // none set by us yet

// The level a text names, 1 to 9; any other text is level 2.
int levelnumber(const QString &level)
{
    bool ok = false;
    const int n = level.toInt(&ok);
    return !ok || n < 1 || n > 9 || level != QString::number(n) ? 2 : n;
}

// What is checked of a document besides its pages and protection.
enum class Check { Opening, Streams, StreamsAndInlinePictures };

// The facts of a document opened (or not) by openqpdf, as libqpdf reads them.
PdfFacts factsread(QPDF &pdf, OpenOutcome outcome, Check check, const DecodeBudget &budget)
{
    PdfFacts facts;
    if (outcome != OpenOutcome::Opened) {
        facts.wrongpassword = outcome == OpenOutcome::WrongPassword;
        return facts;
    }
    try {
        if (!unpackmeasure::objectStreamsFit(pdf, budget.stream)) {
            facts.objectstreamsfit = false;
            return facts;
        }
        facts.pages = int(pdf.getAllPages().size());
        // A rewrite reads and writes every page: a long document has its time.
        platform::cpulimit::allowForPages(facts.pages);
        facts.encrypted = pdf.isEncrypted();
        facts.version = QString::fromStdString(pdf.getPDFVersion());
        if (pdf.getExtensionLevel() > 0)
            facts.version += QStringLiteral(".%1").arg(pdf.getExtensionLevel());
        facts.versionfloor = versionfloorof(pdf);
        facts.protection = protectionof(pdf);
        if (check != Check::Opening) {
            const StreamFit fit = streamsfit(pdf, budget);
            facts.imagesfitbudget = fit.images;
            facts.streamsfitbudget = fit.streams;
            if (fit.streams && check == Check::StreamsAndInlinePictures)
                facts.inlineimages = mayDrawInlineImages(pdf);
        }
        facts.opened = true;
    } catch (const std::exception &) {
        facts.opened = false;
    }
    return facts;
}

// The facts of a document opened (or not) by openqpdf through `reading`:
// a file a read of which failed is not opened, whatever libqpdf made of it.
PdfFacts factsof(QPDF &pdf, OpenOutcome outcome, Check check, const DecodeBudget &budget,
                 const Reading &reading)
{
    PdfFacts facts = factsread(pdf, outcome, check, budget);
    if (reading && reading->readError()) {
        facts.opened = false;
        facts.readerror = reading->readError();
    }
    return facts;
}

} // namespace

QString versionfloorof(QPDF &pdf)
{
    int R = 0, P = 0, V = 0;
    QPDF::encryption_method_e stream = QPDF::e_none, string = QPDF::e_none, file = QPDF::e_none;
    if (!pdf.isEncrypted(R, P, V, stream, string, file))
        return {};
    // The versions below which libqpdf's writer drops the encryption whole.
    if (stream == QPDF::e_aesv3 || string == QPDF::e_aesv3 || V >= 5 || R >= 5)
        return QStringLiteral("1.7.8");
    if (stream == QPDF::e_aes || string == QPDF::e_aes || file == QPDF::e_aes)
        return QStringLiteral("1.6");
    if (V > 2 || R > 3)
        return QStringLiteral("1.5");
    if (V > 1 || R > 2)
        return QStringLiteral("1.4");
    return QStringLiteral("1.3");
}

QString keptprotectionline(const QString &name, const QString &version)
{
    return name + QStringLiteral(" keeps its password protection as PDF ") + version.left(3);
}

int jpegqualityforlevel(const QString &level)
{
    // Level 1 keeps pictures lossless; the rest fall in quality. 6 to 9 reach the
    // size of a common "ebook" setting on scanned pages at their own resolution.
    static const int table[10] = {0, 0, 85, 75, 70, 65, 55, 45, 35, 25};
    return table[levelnumber(level)];
}

int resolutionforlevel(const QString &level)
{
    static const int table[10] = {0, 600, 600, 600, 300, 0, 0, 0, 0, 0};
    return table[levelnumber(level)];
}

PdfFacts readpdffacts(const QString &path, const QString &password, bool checkimages,
                      const DecodeBudget &budget)
{
    QPDF pdf;
    Reading reading;
    const OpenOutcome outcome = openqpdf(pdf, path, password, &reading);
    return factsof(pdf, outcome, checkimages ? Check::Streams : Check::Opening, budget, reading);
}

QString higherversion(const QString &a, const QString &b)
{
    if (a.isEmpty())
        return b;
    if (b.isEmpty())
        return a;
    return versionparts(b) > versionparts(a) ? b : a;
}

QString pdfversionforindex(int index, const QString &sourceversion)
{
    static const char *const table[15] = {nullptr, "1.4", "1.5", "1.6", "1.7", "2.0", "1.6", "1.4",
                                          "1.4",   "1.7", "1.7", "1.7", "1.7", "1.7", "1.7"};
    if (index < 0 || index > 14)
        return {};
    return index == 0 ? sourceversion : QString::fromLatin1(table[index]);
}

void setcompressionlevel(const QString &level)
{
    bool ok = false;
    const int n = level.trimmed().toInt(&ok);
    if (!ok || n < 1 || n > 9)
        return;
    QMutexLocker lock(&levelmutex);
    if (currentlevel == n)
        return;
    Pl_Flate::setCompressionLevel(n);
    currentlevel = n;
}

bool compresspdf(const QString &input, const QString &output, const QString &level,
                 const QString &ownerpassword, const QString &userpassword, bool keepinput,
                 const DecodeBudget &budget, CompressOutcome *why)
{
    CompressOutcome ignored;
    CompressOutcome &outcome = why ? *why : ignored;
    outcome = CompressOutcome::NoGain;
    const int quality = jpegqualityforlevel(level);
    const int resolution = resolutionforlevel(level);
    // The file is read once: its facts and its pictures come from the same
    // document.
    QString password = ownerpassword.trimmed();
    auto pdf = std::make_unique<QPDF>();
    Reading reading;
    OpenOutcome opened = openqpdf(*pdf, input, password, &reading);
    if (opened == OpenOutcome::WrongPassword) {
        password = userpassword.trimmed();
        pdf = std::make_unique<QPDF>();
        opened = openqpdf(*pdf, input, password, &reading);
    }
    const PdfFacts source = factsof(*pdf, opened, Check::Streams, budget, reading);
    // Where each picture is drawn is read from the parsed content streams.
    if (!source.opened || !source.streamsfitbudget) {
        outcome = source.wrongpassword                        ? CompressOutcome::WrongPassword
                  : source.opened || !source.objectstreamsfit ? CompressOutcome::Refused
                                                              : CompressOutcome::Damaged;
        pdf.reset();
        failwithoutgain(input, output, keepinput);
        return false;
    }

    platform::PendingFile result(output);
    bool written = false;
    try {
        std::vector<QPDFObjectHandle> pictures;
        for (QPDFObjectHandle &object : pdf->getAllObjects())
            if (object.isStream() && jpegcomponents(object.getDict()) > 0)
                pictures.push_back(object);
        // Finding where pictures are drawn parses every content stream: not
        // for a file of text and drawings.
        const DrawnPictures drawn =
            resolution > 0 && !pictures.empty() ? drawnpictures(*pdf) : DrawnPictures{};
        int replaced = 0;
        for (QPDFObjectHandle &picture : pictures)
            if (reencodeimage(picture, quality, fittedsize(drawn, picture, resolution)))
                ++replaced;
        if (replaced > 0 && result.create()) {
            platform::FileOutputPipeline file(result.temporaryPath());
            KeptEncryptionPipeline kept(*pdf, &file);
            QPDFWriter writer(*pdf);
            writer.setOutputPipeline(&kept);
            writer.setPreserveEncryption(true);
            writer.write();
            written = kept.kept() && file.ok();
        }
    } catch (const std::exception &) {
        written = false;
    }
    pdf.reset();

    const QString temp = result.temporaryPath();
    if (written && platform::fileSize(temp) < platform::fileSize(input) &&
        matches(readpdffacts(temp, password), source) && result.publish()) {
        outcome = CompressOutcome::Smaller;
        return true;
    }
    result.discard();
    failwithoutgain(input, output, keepinput);
    return false;
}

OptimizeResult OptimizePDF(const QString &input, const QString &version, const QString &password,
                           const QString &level, const QString &output, const DecodeBudget &budget)
{
    OptimizeResult result;
    const QString trimmed = password.trimmed();
    // One reading of the file: its facts, the measure of its streams and the
    // rewrite itself all come from the same document.
    auto pdf = std::make_unique<QPDF>();
    Reading reading;
    const OpenOutcome opened = openqpdf(*pdf, input, trimmed, &reading);
    const PdfFacts facts = factsof(*pdf, opened, Check::StreamsAndInlinePictures, budget, reading);
    if (facts.readerror) {
        result.readerror = facts.readerror;
        result.message = platform::readErrorWords(facts.readerror);
        return result;
    }
    if (!facts.opened && facts.objectstreamsfit) {
        result.message = facts.wrongpassword ? QStringLiteral("the password does not open it")
                                             : QStringLiteral("it is not a PDF that can be read");
        return result;
    }
    if (!facts.objectstreamsfit || !facts.streamsfitbudget) {
        result.refused = true;
        result.message = QStringLiteral("its compressed data unpacks to more than can be rewritten safely");
        return result;
    }
    result.version = higherversion(version.trimmed(), facts.versionfloor);
    result.versionraised = result.version != version.trimmed();
    QString forced = result.version;
    if (forced.compare(QStringLiteral("1.7"), Qt::CaseInsensitive) == 0)
        forced = QStringLiteral("1.7.8");
    // The writer's own streams (object and cross-reference streams) take
    // libqpdf's process-wide level.
    setcompressionlevel(level);

    platform::PendingFile staged(output);
    if (const platform::Status made = staged.create(); !made) {
        result.writefailed = true;
        result.message = platform::failureReason(made.error());
        return result;
    }
    const QString temp = staged.temporaryPath();
    {
        // Written through a descriptor of our own, so that a failed write
        // keeps its reason (a full disk) in the user's words.
        platform::FileOutputPipeline file(temp);
        if (!file.ok()) {
            result.writefailed = true;
            result.message = file.reason();
            staged.discard();
            return result;
        }
        try {
            // Moving inline pictures out tokenizes every content stream: only
            // worth it when there is one to move.
            if (facts.inlineimages)
                movepicturesout(*pdf);
            optimizepictures(*pdf, imagebudgetbytes);
            recompressonce(*pdf, levelnumber(level), std::max(budget.stream, imagebudgetbytes));
            // The source's protection was read with its facts, before this
            // stage gives its encryption dictionary the writer's form.
            KeptEncryptionPipeline kept(*pdf, &file);
            writeoptimized(*pdf, forced, &kept);
            result.exitcode = pdf->anyWarnings() ? QPDFJob::EXIT_WARNING : qpdf_exit_success;
            if (!file.ok()) {
                result.exitcode = QPDFJob::EXIT_ERROR;
                result.writefailed = true;
                result.message = file.reason();
            } else if (!kept.kept()) {
                result.exitcode = QPDFJob::EXIT_ERROR;
                result.message = QStringLiteral("its rewrite did not read back as it should");
            }
        } catch (const std::exception &) {
            result.exitcode = QPDFJob::EXIT_ERROR;
            result.writefailed = !file.ok();
            result.message = result.writefailed ? file.reason() : QStringLiteral("it could not be rewritten");
        }
    }
    // A read of the file that failed while its streams were taken: the
    // rewrite is not the file.
    if (!result.writefailed && reading && reading->readError()) {
        result.exitcode = QPDFJob::EXIT_ERROR;
        result.readerror = reading->readError();
        result.message = platform::readErrorWords(result.readerror);
    }
    pdf.reset();
    if (result.ok()) {
        result.written = readpdffacts(temp, trimmed);
        if (!matches(result.written, facts)) {
            result.exitcode = QPDFJob::EXIT_ERROR;
            result.message = QStringLiteral("its rewrite did not read back as it should");
        }
    }
    if (result.ok()) {
        if (const platform::Result<QString> placed = staged.publish(); !placed) {
            result.exitcode = QPDFJob::EXIT_ERROR;
            result.writefailed = true;
            result.message = platform::failureReason(placed.error());
        }
    }
    if (!result.ok())
        staged.discard();
    return result;
}

namespace
{

// The "x.y" of a header's first eight bytes; "" when they are no "%PDF-x.y".
QByteArray versionofheader(const QByteArray &head)
{
    if (head.size() < 8 || !head.startsWith("%PDF-") || !std::isdigit(uchar(head[5])) || head[6] != '.' ||
        !std::isdigit(uchar(head[7])))
        return {};
    return head.mid(5, 3);
}

} // namespace

QString headerversion(const QString &file)
{
    const int fd = ::open(platform::nativePath(file).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return {};
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    return QString::fromLatin1(versionofheader(f.read(8)));
}

bool perlpdfversionoptimize(const QString &file, int index, const QString &sourceversion,
                            const QString &minimum)
{
    QString version = pdfversionforindex(index, sourceversion.trimmed());
    version = higherversion(version, minimum);
    // The header holds major.minor only; an extension level lives in the catalog.
    version = version.section('.', 0, 1);
    const QByteArray wanted = version.toLatin1();
    if (wanted.size() != 3 || !std::isdigit(uchar(wanted[0])) || wanted[1] != '.' ||
        !std::isdigit(uchar(wanted[2])))
        return false;
    QFile f;
    const int fd = ::open(platform::nativePath(file).constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    if (!f.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    const QByteArray header = versionofheader(f.read(8));
    if (header.isEmpty())
        return false;
    if (header == wanted)
        return true;
    return f.seek(5) && f.write(wanted) == 3 && f.flush();
}

} // namespace qpdfencryptor
