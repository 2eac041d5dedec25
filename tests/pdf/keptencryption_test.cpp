#include "pdf/protection.h"

#include <gtest/gtest.h>

using qpdfencryptor::keepsprotection;
using qpdfencryptor::Method;
using qpdfencryptor::Protection;

namespace
{

Protection uniform(int V, int R, int P, Method method)
{
    return {V, R, P, method, method, method};
}

} // namespace

// A copy keeps the protection it was made from, or it is not a copy to give
// the user: a crypt-filter RC4 file written back as AES, or with other
// permissions, is not.
TEST(KeptEncryption, ACopyKeepsRevisionPermissionsAndMethod)
{
    const Protection rc4v4 = uniform(4, 4, -4, Method::Rc4);
    const Protection aesv4 = uniform(4, 4, -4, Method::Aes);
    const Protection mixed{4, 4, -4, Method::Aes, Method::None, Method::Aes};
    const struct {
        const char *name;
        std::optional<Protection> source, copy;
        bool kept;
    } cases[] = {
        {"the same", rc4v4, rc4v4, true},
        {"RC4 written as AES", rc4v4, aesv4, false},
        {"AES written as RC4", aesv4, rc4v4, false},
        {"other permissions", rc4v4, uniform(4, 4, -3904, Method::Rc4), false},
        {"another revision", uniform(2, 3, -4, Method::Rc4), uniform(2, 2, -4, Method::Rc4), false},
        {"another version", uniform(2, 4, -4, Method::Rc4), rc4v4, false},
        {"protection dropped", aesv4, std::nullopt, false},
        {"protection added", std::nullopt, aesv4, false},
        {"neither protected", std::nullopt, std::nullopt, true},
        // The writer writes one method for all; such a source always had it.
        {"mixed methods written as one", mixed, aesv4, true},
        {"mixed methods with other permissions", mixed, uniform(4, 4, -8, Method::Aes), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(keepsprotection(c.source, c.copy), c.kept) << c.name;
}
