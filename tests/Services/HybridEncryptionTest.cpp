/*
 * Exercises both halves of a hybrid scheme: AES turns a message into ciphertext and back, and RSA
 * encrypts short data, such as an AES key, under an imported public key. AES round trips feed the
 * encrypting class's output to the decrypting one, while RSA output is opened with the test key
 * pair. Failures are judged by the empty result and, in several tests, by the diagnostic lines
 * captured meanwhile.
 */
#include "qel/Platform/Diagnostics.h"
#include "qel/Services/DecryptionUtil.h"
#include "qel/Services/EncryptionUtil.h"
#include "tests/support/TestCrypto.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

using qel::DecryptionUtil;
using qel::Diagnostics;
using qel::EncryptionUtil;
using qel::test::TestCrypto::RsaKeyPair;

namespace {

const QByteArray kKey = QByteArray(32, '\x5a');
const QByteArray kIv = QByteArray(16, '\x11');

TEST(EncryptionUtil, ImportsTheSameKeyFromEveryKeyText)
{
    const RsaKeyPair& pair = RsaKeyPair::shared();
    const qel::RSAPublicKey reference = EncryptionUtil::createPublicKey(pair.publicKeyBase64());
    ASSERT_TRUE(reference);
    QString withBlanks = pair.publicKeyPem();
    // Each line break becomes CR, LF and a space, so the import has to skip all three inside the
    // text; a tab is refused in the next test.
    withBlanks.replace("\n", "\r\n ");
    for (const QString& text : { pair.publicKeyPem(), pair.rsaPublicKeyPem(), withBlanks }) {
        const qel::RSAPublicKey key = EncryptionUtil::createPublicKey(text);
        ASSERT_TRUE(key) << text.toStdString();
        EXPECT_EQ(EVP_PKEY_eq(key.get(), reference.get()), 1);
    }
}

TEST(EncryptionUtil, RejectsKeyTextsThatAreNotAKey)
{
    QString withTab = RsaKeyPair::shared().publicKeyBase64();
    withTab.insert(40, '\t');
    // The first two texts fail at Base64 decoding. The third decodes properly and fails only when
    // its bytes are read as a key, hence the different line.
    const struct {
        QString text;
        QString line;
    } cases[] = {
        { withTab, "无法将 Base64 字符串转换为 Data" },
        { "not base64!", "无法将 Base64 字符串转换为 Data" },
        { QString::fromLatin1(QByteArray("valid base64, but no key").toBase64()), "创建公钥失败: " },
    };
    for (const auto& entry : cases) {
        Diagnostics::Capture capture;
        EXPECT_FALSE(EncryptionUtil::createPublicKey(entry.text));
        EXPECT_TRUE(capture.contains(entry.line)) << capture.joined().toStdString();
    }
}

TEST(EncryptionUtil, RsaEncryptsOneBlockPerChunk)
{
    const RsaKeyPair& pair = RsaKeyPair::shared();
    const qel::RSAPublicKey key = EncryptionUtil::createPublicKey(pair.publicKeyBase64());
    const QByteArray small(32, 'k');
    const std::optional<QByteArray> one = EncryptionUtil::rsaEncrypt(small, key);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->size(), 256);
    EXPECT_EQ(pair.decrypt(*one), small);

    // A 256-byte RSA block carries 245 bytes of data, since PKCS#1 v1.5 padding takes at least 11.
    // The 300 bytes therefore split into 245 and 55 and give two blocks, 512 bytes.
    QByteArray large;
    for (int i = 0; i < 300; ++i)
        large.append(static_cast<char>(i));
    const std::optional<QByteArray> two = EncryptionUtil::rsaEncrypt(large, key);
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 512);
    EXPECT_EQ(pair.decrypt(two->left(256)), large.left(245));
    EXPECT_EQ(pair.decrypt(two->mid(256)), large.mid(245));

    // Empty input succeeds with zero blocks; a failure would be an empty optional, which does not
    // equal an empty array.
    EXPECT_EQ(EncryptionUtil::rsaEncrypt({}, key), QByteArray());
}

TEST(EncryptionUtil, AesMatchesTheStandardVectorAndPadsWholeBlocks)
{
    // NIST SP 800-38A, F.2.5 (CBC-AES256), first block; padding adds a second block.
    const QByteArray key = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const std::optional<QByteArray> block
        = EncryptionUtil::aesEncrypt(QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172a"), key, iv);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->size(), 32);
    // In CBC the first ciphertext block depends only on the key, the IV and the first plaintext
    // block, so the padding block leaves the vector valid.
    EXPECT_EQ(block->left(16).toHex(), "f58c4c04d6e5f1ba779eabfb5f7bfbd6");

    EXPECT_EQ(EncryptionUtil::aesEncrypt({}, kKey, kIv)->size(), 16);
    Diagnostics::Capture capture;
    EXPECT_FALSE(EncryptionUtil::aesEncrypt("x", QByteArray(20, 'k'), kIv));
    EXPECT_FALSE(EncryptionUtil::aesEncrypt("x", kKey, QByteArray(8, 'v')));
    EXPECT_EQ(capture.lines().filter("AES 加密失败: ").size(), 2);
}

TEST(EncryptionUtil, KeysComeFromTheRandomSourceAndNeverFromAFailedOne)
{
    EXPECT_EQ(EncryptionUtil::generateAESKey()->size(), 32);
    EXPECT_NE(EncryptionUtil::generateAESKey(), EncryptionUtil::generateAESKey());
    // A source that delivers 5 bytes counts as failed, just like one that delivers nothing; a
    // short result is not stretched into a key.
    EXPECT_FALSE(EncryptionUtil::generateAESKey([](int) { return std::nullopt; }));
    EXPECT_FALSE(EncryptionUtil::generateAESKey([](int) { return QByteArray(5, 'x'); }));
    EXPECT_EQ(
        EncryptionUtil::generateAESKey([](int count) { return QByteArray(count, '\x07'); }), QByteArray(32, '\x07'));
}

TEST(DecryptionUtil, RoundTripsAndCleansTheBuffer)
{
    const QByteArray text = QStringLiteral("{\"ak\":\"访问\"}").toUtf8();
    EXPECT_EQ(DecryptionUtil::aesDecrypt(*EncryptionUtil::aesEncrypt(text, kKey, kIv), kKey, kIv), text);

    // Two bytes encrypt to one 16-byte block, so returning the whole buffer means those two bytes
    // and 14 zeros. An empty text also encrypts to 16 bytes, all of them padding.
    const struct {
        QByteArray plaintext;
        QByteArray expected;
    } cases[] = {
        // Trailing zero bytes go.
        { QByteArray("json") + QByteArray(3, '\0'), "json" },
        // Not UTF-8: the whole buffer, as long as the ciphertext, zero bytes included.
        { QByteArray("\xff\xfe", 2), QByteArray("\xff\xfe", 2) + QByteArray(14, '\0') },
        // Nothing but zero bytes remain: the whole buffer.
        { QByteArray(), QByteArray(16, '\0') },
    };
    for (const auto& entry : cases) {
        const QByteArray ciphertext = *EncryptionUtil::aesEncrypt(entry.plaintext, kKey, kIv);
        EXPECT_EQ(DecryptionUtil::aesDecrypt(ciphertext, kKey, kIv), entry.expected);
    }
}

TEST(DecryptionUtil, FailsWithAStatusLine)
{
    const QByteArray ciphertext = *EncryptionUtil::aesEncrypt("secret text", kKey, kIv);
    // 17 bytes are not a whole number of blocks, and 7 bytes are no AES key length. The wrong key
    // shows only through malformed padding, which another key, text or IV could produce correctly
    // by chance; fixed inputs keep the outcome the same on each run.
    const struct {
        QByteArray ciphertext;
        QByteArray key;
        QString status;
    } cases[] = {
        { QByteArray(17, 'c'), kKey, "-4303" },
        { ciphertext, QByteArray(32, 'w'), "-4304" },
        { ciphertext, QByteArray(7, 'k'), "-4300" },
    };
    for (const auto& entry : cases) {
        Diagnostics::Capture capture;
        EXPECT_FALSE(DecryptionUtil::aesDecrypt(entry.ciphertext, entry.key, kIv));
        EXPECT_EQ(capture.lines(), QStringList { "AES解密失败，错误码: " + entry.status });
    }
}

} // namespace
