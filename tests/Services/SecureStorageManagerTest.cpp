/*
 * Exercises the encrypted storage of one user record on disk, from the cipher and hash primitives
 * up to saving, loading and deleting through SecureStorageManager. The fixture sets up a temporary
 * home, a store with a fixed service name and a known user. Its tests mostly save that user,
 * change the file's bytes or the conditions of the write, and check what the next load returns. A
 * failed load yields just an empty optional, so the captured Diagnostics lines are what tells a
 * silent miss from a reported one.
 */
#include "qel/Services/SecureStorageManager.h"
#include "qel/Platform/BuildValues.h"
#include "qel/Platform/Bundle.h"
#include "qel/Platform/Diagnostics.h"
#include "qel/Platform/Paths.h"
#include "qel/Services/CryptoHelper.h"
#include "qel/Services/Digest.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>

using namespace qel;
using namespace qel::test;

namespace {

const QString fileName = QStringLiteral("user_data.encrypted");

// For JSON the test knows to be good: value() throws when parsing yields nothing, so a mistyped
// literal stops the test instead of handing on an empty user.
QJDomesticUser user(const QByteArray& json)
{
    return QJDomesticUser::fromJson(json).value();
}

// Yields 0 when stat fails, which can't be mistaken for the 0700 and 0600 expected by the callers.
unsigned mode(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    // st_mode also carries the file type, so a folder's 040700 has to be masked down to 0700
    // before it can be compared.
    return info.st_mode & 0777;
}

// Members are built in this order and destroyed in reverse, so the temporary home is there before
// the store and outlives it.
class SecureStorageManagerTest : public ::testing::Test {
protected:
    QString folder() const { return SecureStorageManager::mainBundleStorageDirectoryPath(); }
    QString filePath() const { return folder() + '/' + fileName; }

    TemporaryHome home;
    SecureStorageManager store { QStringLiteral("com.qel.test.store") };
    const QJDomesticUser alice = user(R"({"uid":"1","token":"t","sign":"s","nickname":"Alice"})");
};

} // namespace

TEST(CryptoHelperTest, KnownAnswersAndBadArguments)
{
    // Pins the hash to a known answer. The key test below calls the same function on both sides
    // and could not notice a wrong digest.
    EXPECT_EQ(CryptoHelper::sha256("abc").toHex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // NIST SP 800-38A F.2.5, first block; PKCS#7 then adds one block of padding.
    const QByteArray key = QByteArray::fromHex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    const QByteArray iv = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f");
    const QByteArray plain = QByteArray::fromHex("6bc1bee22e409f96e93d7e117393172a");
    const QByteArray cipher = CryptoHelper::encrypt(plain, key, iv).value();
    ASSERT_EQ(cipher.size(), 32);
    // The published answer covers this block alone. The second block encrypts padding, so it is
    // checked through the round trip that follows.
    EXPECT_EQ(cipher.left(16).toHex(), "f58c4c04d6e5f1ba779eabfb5f7bfbd6");
    EXPECT_EQ(CryptoHelper::decrypt(cipher, key, iv), plain);

    // Each argument is one byte short: ciphertext must be a multiple of 16, an AES-256 key 32
    // bytes and the vector 16. The answer is an empty result, not a shortened or padded one.
    EXPECT_FALSE(CryptoHelper::decrypt(cipher.left(31), key, iv));
    EXPECT_FALSE(CryptoHelper::encrypt(plain, key.left(31), iv));
    EXPECT_FALSE(CryptoHelper::encrypt(plain, key, iv.left(15)));
}

TEST_F(SecureStorageManagerTest, KeyComesFromTheDeploymentTextsAndServiceName)
{
    // The service name sits between the two build texts, so stores with different names get
    // different keys from the same build.
    const QByteArray text = QByteArray(BuildValues::userStoreKeyText1) + "com.qel.test.store"
        + QByteArray(BuildValues::userStoreKeyText2);
    EXPECT_EQ(store.encryptionKey(), CryptoHelper::sha256(text));
    // Fixed lengths make a build with a cut or empty text fail here instead of quietly deriving
    // another key.
    EXPECT_EQ(QString(BuildValues::userStoreKeyText1).size(), 21);
    EXPECT_EQ(QString(BuildValues::userStoreKeyText2).size(), 19);
}

TEST_F(SecureStorageManagerTest, SavedFileIsMarkVectorCiphertextAndTagOwnerOnly)
{
    // An older, looser folder is tightened.
    QDir().mkpath(folder());
    // Qt's flags use one hex digit each for owner, current user, group and others, so 0x7755 is
    // mode 0755.
    QFile::setPermissions(folder(), QFileDevice::Permissions(0x7755));

    ASSERT_TRUE(store.saveEncrypted(alice, fileName));
    EXPECT_EQ(folder(), Paths::dataHome() + '/' + Bundle::main().infoValue("CFBundleIdentifier").toString());
    EXPECT_EQ(mode(folder()), 0700u);
    EXPECT_EQ(mode(filePath()), 0600u);

    const QByteArray first = readFile(filePath());
    const qsizetype mark = SecureStorageManager::fileMark.size();
    ASSERT_TRUE(first.startsWith(SecureStorageManager::fileMark));
    // The shortest possible file: mark, 16-byte vector, one cipher block and the tag. Padding
    // guarantees at least one block, even for an empty plaintext.
    ASSERT_GE(first.size(), mark + 16 + 16 + SecureStorageManager::tagLength);
    const QByteArray vector = first.mid(mark, 16);
    const QByteArray ciphertext = first.mid(mark + 16, first.size() - mark - 16 - SecureStorageManager::tagLength);
    EXPECT_EQ(ciphertext.size() % 16, 0);
    // Decrypts by hand with the vector cut from the file, which proves the layout without relying
    // on loadEncrypted to agree with saveEncrypted.
    EXPECT_EQ(CryptoHelper::decrypt(ciphertext, store.encryptionKey(), vector), alice.toJson());
    // The tag is computed over what precedes it, mark and vector included, so a change to those is
    // noticed as well as one to the ciphertext.
    EXPECT_EQ(first.right(SecureStorageManager::tagLength),
        Digest::hmacSha256(store.authenticationKey(), first.chopped(SecureStorageManager::tagLength)));
    EXPECT_NE(store.authenticationKey(), store.encryptionKey());
    EXPECT_EQ(store.loadEncrypted(fileName), alice);

    // A fresh vector every save.
    ASSERT_TRUE(store.saveEncrypted(alice, fileName));
    const QByteArray second = readFile(filePath());
    // User and key are the same in both saves, so a repeated vector would also repeat the
    // ciphertext.
    EXPECT_NE(vector, second.mid(mark, 16));
    EXPECT_EQ(store.loadEncrypted(fileName), alice);
    // Hidden files are listed too, so a temporary file left over from either save would show up.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList { fileName });
}

TEST_F(SecureStorageManagerTest, ADamagedFileIsNoUserAndIsSetAsideUntilTheNextSave)
{
    const QJDomesticUser numbered = user(R"({"uid":"1001","token":"t","sign":"s"})");
    ASSERT_TRUE(store.saveEncrypted(numbered, fileName));
    const QByteArray good = readFile(filePath());
    // One bit at a time: the mark, the whole vector, the first and last ciphertext blocks, the tag.
    QList<qsizetype> offsets;
    for (qsizetype at = 0; at < SecureStorageManager::fileMark.size() + 16 + 16; ++at)
        offsets.append(at);
    // Starts 16 bytes before the tag, at the last ciphertext block, and runs to the end of the
    // file.
    for (qsizetype at = good.size() - SecureStorageManager::tagLength - 16; at < good.size(); ++at)
        offsets.append(at);
    for (const qsizetype at : offsets) {
        for (int bit = 0; bit < 8; ++bit) {
            QByteArray damaged = good;
            damaged[at] = char(damaged[at] ^ (1 << bit));
            // Written anew each round, because a load that detects damage moves the file away.
            ASSERT_TRUE(writeFile(filePath(), damaged));
            Diagnostics::Capture capture;
            EXPECT_FALSE(store.loadEncrypted(fileName).has_value()) << "byte " << at << " bit " << bit;
            // With a changed mark the file no longer announces the tagged layout, so for those
            // bytes just the missing user is expected, not the message or the move.
            if (at >= SecureStorageManager::fileMark.size()) {
                EXPECT_TRUE(capture.contains("用户数据文件已损坏，已另存为 " + filePath() + ".damaged-"))
                    << "byte " << at << " bit " << bit;
                EXPECT_FALSE(QFile::exists(filePath())) << "byte " << at << " bit " << bit;
            }
        }
    }
    // One file per flipped bit past the 8-byte mark, so names must not collide. With a 32-byte tag
    // there are 8 + 32 + 16 + 32 = 88 offsets, and (88 - 8) * 8 = 640 files.
    EXPECT_EQ(QDir(folder()).entryList({ fileName + ".damaged-*" }, QDir::Files).size(), (offsets.size() - 8) * 8);
    // Clears the folder so that the torn file below can be counted on its own.
    for (const QString& name : QDir(folder()).entryList({ fileName + ".damaged-*" }, QDir::Files))
        QFile::remove(QDir(folder()).filePath(name));

    // A torn file is damaged too; what was set aside stays through the next sign-in's save.
    ASSERT_TRUE(writeFile(filePath(), good.chopped(1)));
    EXPECT_FALSE(store.loadEncrypted(fileName).has_value());
    const QStringList aside = QDir(folder()).entryList({ fileName + ".damaged-*" }, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(QDir(folder()).filePath(aside.first())), good.chopped(1));
    ASSERT_TRUE(store.saveEncrypted(alice, fileName));
    EXPECT_EQ(store.loadEncrypted(fileName), alice);
    EXPECT_EQ(readFile(QDir(folder()).filePath(aside.first())), good.chopped(1));
}

TEST_F(SecureStorageManagerTest, FilesOfEarlierBuildsAreStillRead)
{
    // Vector and ciphertext, no mark and no tag.
    const QByteArray legacy = store.encryptData(alice.toJson()).value();
    // Flips the lowest bit in a copy. At size - 17, the last byte of the next-to-last block, CBC
    // carries the flip into the padding count: a count of 4 becomes 5 and a count of 1 becomes 0,
    // neither of which fits the bytes before it.
    auto flipped = [&legacy](qsizetype at) {
        QByteArray bytes = legacy;
        bytes[at] = char(bytes[at] ^ 0x01);
        return bytes;
    };
    // Up to 16 bytes there is no ciphertext after the vector, and the load stays silent. With 20
    // bytes the remaining 4 are no whole block, which is reported. The last case decrypts well but
    // holds a numeric uid, so it fails as a record and gives the other message.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* line; // nullptr: nothing printed
    } cases[] = {
        { "empty", QByteArray(), nullptr },
        { "vector only", legacy.left(16), nullptr },
        { "partial block", legacy.left(20), "解密数据失败" },
        { "one byte short", legacy.left(legacy.size() - 1), "解密数据失败" },
        // Flipping a bit of the block before the last breaks the padding, always.
        { "tampered padding", flipped(legacy.size() - 17), "解密数据失败" },
        { "not a user record", store.encryptData(R"({"uid":1,"token":"t"})").value(), "读取加密数据失败: " },
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(writeFile(filePath(), c.bytes));
        Diagnostics::Capture capture;
        EXPECT_FALSE(store.loadEncrypted(fileName).has_value()) << c.name;
        if (c.line)
            EXPECT_TRUE(capture.contains(QString::fromUtf8(c.line))) << c.name;
        else
            EXPECT_TRUE(capture.lines().isEmpty()) << c.name;
    }
    // The same bytes undamaged do load, so the failures above come from the damage and not from
    // the missing mark and tag.
    ASSERT_TRUE(writeFile(filePath(), legacy));
    EXPECT_EQ(store.loadEncrypted(fileName), alice);

    // Another service name (another bundle identifier) derives other keys.
    const SecureStorageManager other(QStringLiteral("com.qel.test.other"));
    // Both stores use the same folder and file name, so the key is what differs. Tried on the
    // unmarked layout first, then on the marked one.
    EXPECT_FALSE(other.loadEncrypted(fileName).has_value());
    ASSERT_TRUE(store.saveEncrypted(alice, fileName));
    EXPECT_FALSE(other.loadEncrypted(fileName).has_value());
}

// No file is no user yet and says nothing; a file that is there and cannot be read fails.
TEST_F(SecureStorageManagerTest, MissingFileLoadsAsNoUserAndDeletesAsFailure)
{
    {
        Diagnostics::Capture capture;
        EXPECT_FALSE(store.loadEncrypted(fileName).has_value());
        EXPECT_TRUE(capture.lines().isEmpty());
        EXPECT_FALSE(store.deleteFile(fileName));
        EXPECT_TRUE(capture.contains("删除文件失败: "));
    }
    {
        // A folder at the file's path exists but can't be read as a file, even by root, so it
        // stands in for an unreadable file.
        ASSERT_TRUE(QDir().mkpath(filePath()));
        Diagnostics::Capture capture;
        EXPECT_FALSE(store.loadEncrypted(fileName).has_value());
        EXPECT_TRUE(capture.contains("读取加密数据失败: "));
        // The path has to be free again before the save below can put a file there.
        ASSERT_TRUE(QDir(filePath()).removeRecursively());
    }

    ASSERT_TRUE(store.saveEncrypted(alice, fileName));
    EXPECT_TRUE(store.deleteFile(fileName));
    EXPECT_FALSE(QFile::exists(filePath()));
}

TEST_F(SecureStorageManagerTest, FailingRandomSourceFailsTheSaveAndKeepsTheOldUser)
{
    ASSERT_TRUE(store.saveEncrypted(alice, fileName));
    const QByteArray before = readFile(filePath());
    // Shares service name and folder with the fixture's store. The random source, which yields
    // nothing, is the difference.
    const SecureStorageManager broken(store.keychainService(), SecureStorageManager::mainBundleStorageDirectoryPath,
        [](int) { return std::optional<QByteArray>(); });
    Diagnostics::Capture capture;
    EXPECT_FALSE(broken.encryptData("x").has_value());
    EXPECT_FALSE(broken.saveEncrypted(user(R"({"uid":"2","token":"t"})"), fileName));
    EXPECT_TRUE(capture.contains("加密数据失败"));
    // Comparing bytes is stricter than comparing users, since even saving the same user again
    // would change the vector.
    EXPECT_EQ(readFile(filePath()), before);
}

TEST_F(SecureStorageManagerTest, InterruptedWriteKeepsTheOldUser)
{
    ASSERT_TRUE(store.saveEncrypted(alice, fileName));
    const QJDomesticUser bob = user(R"({"uid":"2","token":"a-much-longer-token-than-alice-had","nickname":"Bob"})");

    // A file-size limit cuts the write short, as a full disk would; works as root too.
    Diagnostics::Capture capture;
    // Starts as true so that the false expected below must come from the save itself.
    bool saved = true;
    {
        // Twenty bytes end inside the 8-byte mark and 16-byte vector. The block lifts the limit
        // again before the old file is loaded and checked.
        FileSizeLimit full(20);
        saved = store.saveEncrypted(bob, fileName);
    }
    EXPECT_TRUE(capture.contains("保存加密数据失败: " + FileSizeLimit::reason())) << capture.joined().toStdString();
    EXPECT_FALSE(saved);
    EXPECT_EQ(store.loadEncrypted(fileName), alice);
    // The cut-off write must not leave a partial file beside the old one.
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden), QStringList { fileName });
}

TEST_F(SecureStorageManagerTest, ConcurrentLoadsNeverSeeAHalfWrittenFile)
{
    ASSERT_TRUE(store.saveEncrypted(alice, fileName));
    std::atomic<bool> done = false;
    std::atomic<int> failedLoads = 0;
    // Loads in a tight loop while the main thread replaces the file 200 times. The saved user
    // stays the same, so an empty result means the reader met a missing or partial file.
    std::thread reader([&] {
        while (!done)
            if (!store.loadEncrypted(fileName))
                ++failedLoads;
    });
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(store.saveEncrypted(alice, fileName));
    // Must be set before the join, since the reader loops until it sees this.
    done = true;
    reader.join();
    EXPECT_EQ(failedLoads, 0);
}

TEST(SecureStorageManagerDefaultsTest, BundleWithoutIdentifierFallsBack)
{
    TemporaryHome home;
    const QString identifier = Bundle::main().infoValue("CFBundleIdentifier").toString();
    // Without an identifier in the built bundle, the two comparisons below would be testing the
    // fallback already.
    ASSERT_FALSE(identifier.isEmpty());
    EXPECT_EQ(SecureStorageManager::mainBundleServiceName(), identifier);
    EXPECT_EQ(SecureStorageManager::mainBundleStorageDirectoryPath(), Paths::dataHome() + '/' + identifier);

    // No bundle was put at this path, so there is no identifier to read. Name and folder then fall
    // back separately, to a build value and to AppData.
    Bundle::setMainBundlePathOverride(home.filePath("empty.app"));
    EXPECT_EQ(SecureStorageManager::mainBundleServiceName(), QString(BuildValues::userStoreServiceName));
    EXPECT_EQ(SecureStorageManager::mainBundleStorageDirectoryPath(), Paths::dataHome() + "/AppData");
    // The override outlasts this test, so the built bundle has to be put back for the tests that
    // follow.
    Bundle::setMainBundlePathOverride(builtBundlePath());
}
