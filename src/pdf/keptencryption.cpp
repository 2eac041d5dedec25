#include "pdf/keptencryption.h"

#include <qpdf/QPDFObjectHandle.hh>

namespace qpdfencryptor
{

namespace
{

// The crypt filter's entries as libqpdf itself writes a V 4 dictionary.
const std::string kRc4CryptFilter =
    " /CF << /StdCF << /AuthEvent /DocOpen /CFM /V2 /Length 16 >> >> /StmF /StdCF /StrF /StdCF";

Method methodof(QPDF::encryption_method_e method)
{
    switch (method) {
    case QPDF::e_none:
        return Method::None;
    case QPDF::e_rc4:
        return Method::Rc4;
    case QPDF::e_aes:
        return Method::Aes;
    case QPDF::e_aesv3:
        return Method::Aesv3;
    default:
        return Method::Unknown;
    }
}

std::string hexstring(const std::string &bytes)
{
    return QPDFObjectHandle::newString(bytes).unparseBinary();
}

} // namespace

std::optional<Protection> protectionof(QPDF &pdf)
{
    int R = 0, P = 0, V = 0;
    QPDF::encryption_method_e stream = QPDF::e_none, string = QPDF::e_none, file = QPDF::e_none;
    if (!pdf.isEncrypted(R, P, V, stream, string, file))
        return std::nullopt;
    return Protection{V, R, P, methodof(stream), methodof(string), methodof(file)};
}

KeptEncryptionPipeline::KeptEncryptionPipeline(QPDF &pdf, Pipeline *next) : Pipeline("kept encryption", next)
{
    const std::optional<Protection> p = protectionof(pdf);
    if (!p || p->V != 4 || !p->onemethod() || p->stream != Method::Rc4)
        return;
    QPDFObjectHandle encrypt = pdf.getTrailer().getKey("/Encrypt");
    QPDFObjectHandle user = encrypt.getKey("/U");
    if (!user.isString())
        return;
    const std::string u = user.getStringValue();
    // Each spare byte is two hex digits in the written /U.
    const std::string spare((kRc4CryptFilter.size() + 1) / 2, '\0');
    encrypt.replaceKey("/V", QPDFObjectHandle::newInteger(2));
    // The key is as long as the one the document was read with; V 2 names
    // its length, where V 4 leaves it to the crypt filter.
    encrypt.replaceKey(
        "/Length", QPDFObjectHandle::newInteger(static_cast<long long>(pdf.getEncryptionKey().size()) * 8));
    encrypt.replaceKey("/U", QPDFObjectHandle::newString(u + spare));
    // The writer sorts the dictionary's keys: /U, then /V, then its end.
    m_from = "/U " + hexstring(u + spare) + " /V 2";
    m_to = "/U " + hexstring(u) + " /V 4" + kRc4CryptFilter;
    m_to.resize(m_from.size(), ' ');
}

void KeptEncryptionPipeline::write(unsigned char const *data, size_t length)
{
    if (m_from.empty()) {
        getNext()->write(data, length);
        return;
    }
    m_held.append(reinterpret_cast<const char *>(data), length);
    for (size_t at = m_held.find(m_from); at != std::string::npos; at = m_held.find(m_from)) {
        m_held.replace(at, m_from.size(), m_to);
        ++m_replaced;
        pass(at + m_to.size());
    }
    // What is held back could still be the start of the dictionary's tail.
    if (m_held.size() >= m_from.size())
        pass(m_held.size() - (m_from.size() - 1));
}

void KeptEncryptionPipeline::finish()
{
    pass(m_held.size());
    getNext()->finish();
}

void KeptEncryptionPipeline::pass(size_t length)
{
    if (length == 0)
        return;
    getNext()->write(reinterpret_cast<unsigned char const *>(m_held.data()), length);
    m_held.erase(0, length);
}

} // namespace qpdfencryptor
