#include "pdf/compress.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTemporaryFile>

// Only std::shared_ptr from libqpdf, never its older pointer holder.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFJob.hh>
#include <qpdf/QPDFLogger.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <array>
#include <cctype>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include <jpeglib.h>

namespace qpdfencryptor
{

namespace
{

enum class OpenOutcome { Opened, WrongPassword, Failed };

// Opens with the password as UTF-8 and, for the older encryption that takes
// single-byte passwords, as Latin-1.
OpenOutcome openqpdf(QPDF &pdf, const QString &path, const QString &password)
{
    pdf.setSuppressWarnings(true);
    const QByteArray file = QFile::encodeName(path);
    QList<QByteArray> tries{password.toUtf8()};
    if (password.toLatin1() != tries.first() &&
        password.toLatin1().toStdString().size() == size_t(password.size()))
        tries.append(password.toLatin1());
    for (const QByteArray &attempt : tries) {
        try {
            pdf.processFile(file.constData(), attempt.isEmpty() ? nullptr : attempt.constData());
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

QString floorfor(QPDF &pdf)
{
    int R = 0, P = 0, V = 0;
    QPDF::encryption_method_e stream = QPDF::e_none, string = QPDF::e_none, file = QPDF::e_none;
    if (!pdf.isEncrypted(R, P, V, stream, string, file))
        return {};
    if (stream == QPDF::e_aesv3 || string == QPDF::e_aesv3 || V >= 5)
        return QStringLiteral("1.7.8");
    if (stream == QPDF::e_aes || string == QPDF::e_aes)
        return QStringLiteral("1.6");
    return {};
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

// Receives a picture's decoded samples from libqpdf and hands them to libjpeg
// one scan line at a time, so memory holds a line and the JPEG so far.
class JpegSink : public Pipeline
{
public:
    JpegSink(int width, int height, int components, int quality, size_t limit)
        : Pipeline("jpeg sink", nullptr), m_height(height), m_row(size_t(width) * size_t(components))
    {
        m_cinfo.err = jpeg_std_error(&m_error.mgr);
        m_error.mgr.error_exit = jpegerrorexit;
        m_error.mgr.emit_message = jpegquiet;
        m_dest.limit = limit;
        m_dest.error = &m_error;
        m_dest.mgr.init_destination = destinit;
        m_dest.mgr.empty_output_buffer = destempty;
        m_dest.mgr.term_destination = destterm;
        m_line.reserve(m_row);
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
        m_cinfo.optimize_coding = TRUE;
        jpeg_start_compress(&m_cinfo, TRUE);
    }
    ~JpegSink() override
    {
        if (m_created)
            jpeg_destroy_compress(&m_cinfo);
    }

    void write(unsigned char const *data, size_t len) override
    {
        while (len > 0 && !m_failed) {
            if (m_lines >= m_height) {
                // More samples than the picture's size says: a bomb or a lie.
                m_failed = true;
                throw std::runtime_error("picture larger than declared");
            }
            const size_t take = std::min(len, m_row - m_line.size());
            m_line.insert(m_line.end(), data, data + take);
            data += take;
            len -= take;
            if (m_line.size() == m_row) {
                writeline();
                m_line.clear();
            }
        }
        if (m_failed)
            throw std::runtime_error("picture not encoded");
    }
    void finish() override
    {
        if (m_failed || m_lines != m_height || !m_line.empty()) {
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

private:
    void writeline()
    {
        if (setjmp(m_error.jump)) {
            m_failed = true;
            return;
        }
        JSAMPROW row = m_line.data();
        jpeg_write_scanlines(&m_cinfo, &row, 1);
        ++m_lines;
    }

    jpeg_compress_struct m_cinfo{};
    JpegError m_error{};
    JpegDestination m_dest{};
    int m_height;
    size_t m_row;
    std::vector<unsigned char> m_line;
    int m_lines = 0;
    bool m_created = false;
    bool m_failed = false;
    bool m_done = false;
};

qint64 rawlength(QPDFObjectHandle stream)
{
    QPDFObjectHandle length = stream.getDict().getKey("/Length");
    if (length.isInteger() && length.getIntValue() > 0)
        return length.getIntValue();
    return qint64(stream.getRawStreamData()->getSize());
}

// True when the picture now holds a smaller JPEG of itself.
bool reencodeimage(QPDFObjectHandle stream, int quality)
{
    QPDFObjectHandle dict = stream.getDict();
    const int components = jpegcomponents(dict);
    if (components == 0)
        return false;
    const qint64 samples = decodedbytes(dict, components);
    if (samples <= 0 || samples > imagebudgetbytes)
        return false;
    const qint64 present = rawlength(stream);
    if (present <= 0)
        return false;
    JpegSink sink(int(dict.getKey("/Width").getIntValue()), int(dict.getKey("/Height").getIntValue()),
                  components, quality, size_t(present - 1));
    try {
        if (!stream.pipeStreamData(&sink, 0, qpdf_dl_all, true, false))
            return false;
    } catch (const std::exception &) {
        return false;
    }
    if (!sink.done() || qint64(sink.bytes().size()) >= present)
        return false;
    const std::string jpeg(reinterpret_cast<const char *>(sink.bytes().data()), sink.bytes().size());
    stream.replaceStreamData(jpeg, QPDFObjectHandle::newName("/DCTDecode"), QPDFObjectHandle::newNull());
    return true;
}

// A unique name beside `destination`, for a file about to take its place.
QString siblingtempname(const QString &destination)
{
    QTemporaryFile f(QFileInfo(destination).absolutePath() + QStringLiteral("/.folvane-XXXXXX.pdf"));
    f.setAutoRemove(false);
    if (!f.open())
        return {};
    return f.fileName();
}

bool replacefile(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool matches(const PdfFacts &result, const PdfFacts &source)
{
    return result.opened && result.pages == source.pages && result.encrypted == source.encrypted;
}

void failwithoutgain(const QString &input, const QString &output, bool keepinput)
{
    if (QFileInfo::exists(output) &&
        QFileInfo(output).canonicalFilePath() != QFileInfo(input).canonicalFilePath())
        QFile::remove(output);
    if (!keepinput)
        replacefile(input, output);
}

QMutex levelmutex;
int currentlevel = -2; // none set by us yet

} // namespace

int jpegqualityforlevel(const QString &level)
{
    // Level 1 leaves pictures alone; the rest fall in quality. 6 to 9 reach the
    // size of a common "ebook" setting on scanned pages at their own resolution.
    static const int table[10] = {0, 0, 85, 75, 70, 65, 60, 45, 35, 25};
    bool ok = false;
    const int n = level.toInt(&ok);
    if (!ok || n < 1 || n > 9 || level != QString::number(n))
        return table[2];
    return table[n];
}

PdfFacts readpdffacts(const QString &path, const QString &password)
{
    PdfFacts facts;
    QPDF pdf;
    const OpenOutcome outcome = openqpdf(pdf, path, password);
    if (outcome != OpenOutcome::Opened) {
        facts.wrongpassword = outcome == OpenOutcome::WrongPassword;
        return facts;
    }
    try {
        facts.pages = int(pdf.getAllPages().size());
        facts.encrypted = pdf.isEncrypted();
        facts.version = QString::fromStdString(pdf.getPDFVersion());
        if (pdf.getExtensionLevel() > 0)
            facts.version += QStringLiteral(".%1").arg(pdf.getExtensionLevel());
        facts.versionfloor = floorfor(pdf);
        for (QPDFObjectHandle &object : pdf.getAllObjects()) {
            if (!object.isStream())
                continue;
            QPDFObjectHandle dict = object.getDict();
            if (!dict.getKey("/Subtype").isNameAndEquals("/Image"))
                continue;
            QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
            if (w.isInteger() && h.isInteger())
                facts.largestimagebytes = std::max(facts.largestimagebytes, decodedbytes(dict, 4));
        }
        facts.opened = true;
    } catch (const std::exception &) {
        facts.opened = false;
    }
    return facts;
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
                 const QString &ownerpassword, const QString &userpassword, bool keepinput)
{
    const int quality = jpegqualityforlevel(level);
    QString password = ownerpassword.trimmed();
    PdfFacts source = readpdffacts(input, password);
    if (!source.opened && source.wrongpassword) {
        password = userpassword.trimmed();
        source = readpdffacts(input, password);
    }
    if (!source.opened || quality == 0) {
        failwithoutgain(input, output, keepinput);
        return false;
    }

    QString temp;
    try {
        QPDF pdf;
        if (openqpdf(pdf, input, password) != OpenOutcome::Opened) {
            failwithoutgain(input, output, keepinput);
            return false;
        }
        int replaced = 0;
        for (QPDFObjectHandle &object : pdf.getAllObjects()) {
            if (object.isStream() && reencodeimage(object, quality))
                ++replaced;
        }
        if (replaced > 0) {
            temp = siblingtempname(output);
            if (!temp.isEmpty()) {
                const QByteArray name = QFile::encodeName(temp);
                QPDFWriter writer(pdf, name.constData());
                writer.setPreserveEncryption(true);
                writer.write();
            }
        }
    } catch (const std::exception &) {
        if (!temp.isEmpty())
            QFile::remove(temp);
        temp.clear();
    }

    if (!temp.isEmpty() && QFileInfo(temp).size() < QFileInfo(input).size() &&
        matches(readpdffacts(temp, password), source) && replacefile(temp, output))
        return true;
    if (!temp.isEmpty())
        QFile::remove(temp);
    failwithoutgain(input, output, keepinput);
    return false;
}

OptimizeResult OptimizePDF(const QString &input, const QString &version, const QString &password,
                           const QString &level, const QString &output)
{
    OptimizeResult result;
    const QString trimmed = password.trimmed();
    const PdfFacts facts = readpdffacts(input, trimmed);
    if (!facts.opened) {
        result.message = facts.wrongpassword ? QStringLiteral("the password does not open it")
                                             : QStringLiteral("it is not a PDF that can be read");
        return result;
    }
    result.version = higherversion(version.trimmed(), facts.versionfloor);
    result.versionraised = result.version != version.trimmed();
    QString forced = result.version;
    if (forced.compare(QStringLiteral("1.7"), Qt::CaseInsensitive) == 0)
        forced = QStringLiteral("1.7.8");
    setcompressionlevel(level);

    const QString temp = siblingtempname(output);
    if (temp.isEmpty()) {
        result.message = QStringLiteral("the save folder cannot be written");
        return result;
    }
    try {
        QPDFJob job;
        auto logger = QPDFLogger::create();
        logger->setInfo(logger->discard());
        logger->setWarn(logger->discard());
        logger->setError(logger->discard());
        job.setLogger(logger);
        auto config = job.config();
        config->inputFile(QFile::encodeName(input).toStdString());
        if (!trimmed.isEmpty())
            config->password(trimmed.toStdString());
        config->forceVersion(forced.toStdString())
            ->recompressFlate()
            ->compressStreams("y")
            ->objectStreams("generate");
        // qpdf holds a whole picture in memory while it optimises it.
        if (facts.largestimagebytes <= imagebudgetbytes)
            config->optimizeImages();
        config->linearize()->newlineBeforeEndstream()->outputFile(QFile::encodeName(temp).toStdString());
        config->checkConfiguration();
        job.run();
        result.exitcode = job.getExitCode();
    } catch (const std::exception &) {
        result.exitcode = QPDFJob::EXIT_ERROR;
    }
    if (result.ok() && !matches(readpdffacts(temp, trimmed), facts))
        result.exitcode = QPDFJob::EXIT_ERROR;
    if (!result.ok() || !replacefile(temp, output)) {
        QFile::remove(temp);
        if (result.ok())
            result.exitcode = QPDFJob::EXIT_ERROR;
        result.message = QStringLiteral("qpdf could not rewrite it");
    }
    return result;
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
    QFile f(file);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    const QByteArray head = f.read(8);
    if (head.size() < 8 || !head.startsWith("%PDF-") || !std::isdigit(uchar(head[5])) || head[6] != '.' ||
        !std::isdigit(uchar(head[7])))
        return false;
    if (head.mid(5, 3) == wanted)
        return true;
    return f.seek(5) && f.write(wanted) == 3 && f.flush();
}

} // namespace qpdfencryptor
