#include "pdf/picturesamples.h"

#include <csetjmp>
#include <cstdio>
#include <memory>
#include <vector>

#include <jpeglib.h>

namespace qpdfencryptor
{

namespace
{

// The decode parameters of a picture stored as one JPEG and nothing else;
// false when it is stored any other way.
bool plainjpeg(QPDFObjectHandle dict, QPDFObjectHandle &parameters)
{
    QPDFObjectHandle filter = dict.getKey("/Filter");
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    if (filter.isArray()) {
        if (filter.getArrayNItems() != 1)
            return false;
        filter = filter.getArrayItem(0);
        if (parms.isArray())
            parms = parms.getArrayNItems() == 1 ? parms.getArrayItem(0) : QPDFObjectHandle::newNull();
    }
    if (!filter.isNameAndEquals("/DCTDecode"))
        return false;
    parameters = parms;
    return true;
}

struct DecodeError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

void decodeexit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<DecodeError *>(cinfo->err)->jump, 1);
}
void decodequiet(j_common_ptr, int)
{
}

// Owns the decompressor, so every way out of the decoding destroys it.
struct Decompressor {
    jpeg_decompress_struct cinfo{};
    DecodeError error{};
    bool created = false;
    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

// Sets the colour conversion /ColorTransform asks for; libjpeg's own guess
// from the markers stands when it is absent.
void applycolortransform(jpeg_decompress_struct &cinfo, QPDFObjectHandle parameters)
{
    QPDFObjectHandle transform =
        parameters.isDictionary() ? parameters.getKey("/ColorTransform") : QPDFObjectHandle::newNull();
    if (!transform.isInteger())
        return;
    const bool convert = transform.getIntValue() != 0;
    if (cinfo.num_components == 3) {
        cinfo.jpeg_color_space = convert ? JCS_YCbCr : JCS_RGB;
        cinfo.out_color_space = JCS_RGB;
    } else if (cinfo.num_components == 4) {
        cinfo.jpeg_color_space = convert ? JCS_YCCK : JCS_CMYK;
        cinfo.out_color_space = JCS_CMYK;
    }
}

// The JPEG decoded line by line into `to`. The samples of one line are all
// that is held beside the JPEG itself.
bool decodejpeg(const unsigned char *bytes, size_t size, QPDFObjectHandle dict, QPDFObjectHandle parameters,
                Pipeline *to)
{
    QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
    if (!w.isInteger() || !h.isInteger() || size == 0)
        return false;
    auto d = std::make_unique<Decompressor>();
    std::vector<unsigned char> line;
    d->cinfo.err = jpeg_std_error(&d->error.mgr);
    d->error.mgr.error_exit = decodeexit;
    d->error.mgr.emit_message = decodequiet;
    if (setjmp(d->error.jump))
        return false;
    jpeg_create_decompress(&d->cinfo);
    d->created = true;
    jpeg_mem_src(&d->cinfo, bytes, static_cast<unsigned long>(size));
    if (jpeg_read_header(&d->cinfo, TRUE) != JPEG_HEADER_OK)
        return false;
    if (d->cinfo.image_width != JDIMENSION(w.getIntValue()) ||
        d->cinfo.image_height != JDIMENSION(h.getIntValue()))
        return false;
    const int components = d->cinfo.num_components;
    if (components != 1 && components != 3 && components != 4)
        return false;
    applycolortransform(d->cinfo, parameters);
    jpeg_start_decompress(&d->cinfo);
    if (d->cinfo.output_components != components)
        return false;
    line.resize(size_t(d->cinfo.output_width) * size_t(components));
    while (d->cinfo.output_scanline < d->cinfo.output_height) {
        JSAMPROW row = line.data();
        if (jpeg_read_scanlines(&d->cinfo, &row, 1) != 1)
            return false;
        to->write(line.data(), line.size());
    }
    jpeg_finish_decompress(&d->cinfo);
    return true;
}

} // namespace

bool pipepicturesamples(QPDFObjectHandle stream, Pipeline *to)
{
    bool attempted = false;
    // Asked without a pipeline, libqpdf only says whether it would decode.
    stream.pipeStreamData(nullptr, &attempted, 0, qpdf_dl_all, true, false);
    if (attempted)
        return stream.pipeStreamData(to, &attempted, 0, qpdf_dl_all, true, false) && attempted;
    QPDFObjectHandle parameters;
    if (!plainjpeg(stream.getDict(), parameters))
        return false;
    const std::shared_ptr<Buffer> jpeg = stream.getRawStreamData();
    if (!jpeg || !decodejpeg(jpeg->getBuffer(), jpeg->getSize(), stream.getDict(), parameters, to))
        return false;
    to->finish();
    return true;
}

} // namespace qpdfencryptor
