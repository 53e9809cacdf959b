/*
 * Checks the encrypted exchange from the key up: reading the paired key from a keychain, sealing
 * and opening bytes with it, and making the folders that hold the sealed files. Keys come from an
 * in-memory keychain or from counting bytes, and the folders lie under the test's data folder.
 * Opening fails in two ways: input too short to split throws ExchangeError, while input that
 * splits but does not decrypt gives an empty optional. The last test ends its process, so it runs
 * in a child.
 */
#include "PhoneTestSupport.h"
#include "phone/ExchangeError.h"
#include "platform/UserDefaults.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include <sys/stat.h>

using phone::PairedKey;

TEST(PairedKey, OnlyExactly32BytesOfTheKeychainCountAsAKey)
{
    // Length alone decides. 31 and 33 bytes miss by one on either side, and 32 zero bytes still
    // count, because the content is not judged.
    struct Case { const char *name; std::optional<QByteArray> secret; bool isKey; };
    const Case cases[] = {
        {"no item", std::nullopt, false},
        {"empty", QByteArray(), false},
        {"31 bytes", phoneKeyBytes().left(31), false},
        {"32 bytes", phoneKeyBytes(), true},
        {"32 zero bytes", QByteArray(32, '\0'), true},
        {"33 bytes", phoneKeyBytes() + 'x', false},
    };
    for (const Case &c : cases) {
        // A fresh keychain for each case starts with an empty list of questions, so the size of
        // one below proves a single lookup per call.
        PhoneFakeKeychain keychain;
        keychain.secret = c.secret;
        EXPECT_EQ(NolvarisSecurePairingTransport::pairedKey(keychain).has_value(), c.isKey) << c.name;
        ASSERT_EQ(keychain.asked.size(), 1);
        EXPECT_EQ(keychain.asked.first(),
                  NolvarisSecurePairingTransport::keychainService() + QStringLiteral("|paired-iphone-key"));
    }
}

TEST(PairedKey, TheKeyHoldsTheKeychainBytes)
{
    PhoneFakeKeychain keychain;
    keychain.secret = phoneKeyBytes(7);
    const std::optional<PairedKey> key = NolvarisSecurePairingTransport::pairedKey(keychain);
    ASSERT_TRUE(key);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(key->data()), 32), phoneKeyBytes(7));
}

TEST(PairedKey, ServiceNameFollowsTheApplicationIdentifierExactly)
{
    const QString base = QStringLiteral(NOLVARIS_REVERSE_DNS_PREFIX ".Nolvaris.Mac.SecurePairing.v1");
    EXPECT_EQ(NolvarisSecurePairingTransport::keychainServiceFor(QStringLiteral(NOLVARIS_APP_ID)), base);
    EXPECT_EQ(NolvarisSecurePairingTransport::keychainServiceFor(QString()), base);
    EXPECT_EQ(NolvarisSecurePairingTransport::keychainServiceFor(QStringLiteral(NOLVARIS_DEV_APP_ID)),
              base + QStringLiteral(".development"));
    // The comparison is case-sensitive: the development identifier in capitals falls back to the
    // base name, just as an empty one does.
    EXPECT_EQ(NolvarisSecurePairingTransport::keychainServiceFor(QStringLiteral(NOLVARIS_DEV_APP_ID).toUpper()), base);
}

TEST(SealedFile, EmptyPlaintextSealsTo28BytesAndOpensEmpty)
{
    const PairedKey key = phoneTestKey();
    const QByteArray sealed = phone::seal(QByteArray(), key);
    // 12 bytes of nonce and 16 of tag remain when the ciphertext is empty.
    ASSERT_EQ(sealed.size(), 28);
    const std::optional<QByteArray> opened = phone::open(phone::openSealedBox(sealed), key);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->isEmpty());
}

TEST(SealedFile, TwoSealsDifferAndBothOpen)
{
    const PairedKey key = phoneTestKey();
    const QByteArray plaintext("{\"title\":\"Lake day\"}");
    const QByteArray first = phone::seal(plaintext, key);
    const QByteArray second = phone::seal(plaintext, key);
    EXPECT_EQ(first.size(), plaintext.size() + 28);
    // The first 12 bytes are the nonce. It must be new for each seal, since AES-GCM loses its
    // protection when a nonce is used twice with one key.
    EXPECT_NE(first.left(12), second.left(12));
    EXPECT_NE(first, second);
    EXPECT_EQ(phone::open(phone::openSealedBox(first), key), plaintext);
    EXPECT_EQ(phone::open(phone::openSealedBox(second), key), plaintext);
}

// A known answer of AES-256-GCM (all-zero key and nonce, one zero block) fixes the layout.
TEST(SealedFile, LayoutIsNonceCiphertextTag)
{
    const PairedKey zero = *PairedKey::fromBytes(QByteArray(32, '\0'));
    // Built by hand as 12 + 16 + 16 = 44 bytes, without seal(). A layout changed alike in sealing
    // and opening would still pass the round trips above, but not this.
    const QByteArray file = QByteArray(12, '\0')
        + QByteArray::fromHex("cea7403d4d606b6e074ec5d3baf39d18") + QByteArray::fromHex("d0d1c8a799996bf0265b98b5d48ab919");
    const phone::SealedBox box = phone::openSealedBox(file);
    EXPECT_EQ(box.nonce, QByteArray(12, '\0'));
    EXPECT_EQ(box.ciphertext.toHex(), QByteArray("cea7403d4d606b6e074ec5d3baf39d18"));
    EXPECT_EQ(phone::open(box, zero), QByteArray(16, '\0'));
}

TEST(SealedFile, AlteredBytesOrAnotherKeyNeverOpen)
{
    const PairedKey key = phoneTestKey();
    const QByteArray sealed = phone::seal(QByteArray("secret body text"), key);
    struct Case { const char *name; int flipAt; };
    // The 16 bytes of text seal to 44, so the positions are both ends of the nonce (0 and 11), the
    // first ciphertext byte (12) and the last tag byte (43).
    const Case cases[] = {{"nonce", 0}, {"last nonce byte", 11}, {"ciphertext", 12}, {"tag", int(sealed.size()) - 1}};
    for (const Case &c : cases) {
        QByteArray altered = sealed;
        altered[c.flipAt] = char(altered[c.flipAt] ^ 0x01);
        EXPECT_FALSE(phone::open(phone::openSealedBox(altered), key)) << c.name;
    }
    EXPECT_FALSE(phone::open(phone::openSealedBox(sealed), phoneTestKey(2)));
    EXPECT_TRUE(phone::open(phone::openSealedBox(sealed), key));
}

TEST(SealedFile, FewerThan28BytesAreRefusedBeforeDecrypting)
{
    try {
        phone::openSealedBox(QByteArray(27, 'x'));
        FAIL() << "27 bytes opened";
    } catch (const phone::ExchangeError &error) {
        EXPECT_EQ(error.domain(), QStringLiteral("NolvarisSealedFile"));
        EXPECT_EQ(error.code(), 1);
    }
    // 28 bytes pass here although they are no real seal: splitting checks the length, and only
    // open() checks the content.
    EXPECT_NO_THROW(phone::openSealedBox(QByteArray(28, 'x')));
}

TEST(SecureSyncFolders, NeedTheContainerAndAreMadeBelowIt)
{
    try {
        NolvarisPhoneMemory::editsFolder();
        FAIL() << "folders without a container";
    } catch (const phone::ExchangeError &error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("NOLVARIS iCloud Drive is unavailable. Confirm iCloud Drive is enabled for both apps."));
    }
    // The refused call must not have made the container itself.
    EXPECT_FALSE(QFileInfo::exists(TestEnvironment::dataHome() + QStringLiteral("/NolvarisCloud")));

    makePhoneContainer();
    EXPECT_EQ(NolvarisPhoneMemory::editsFolder(), phoneEditsPath());
    EXPECT_TRUE(QFileInfo(phoneEditsPath()).isDir());
    // This file shows that asking for the folders again leaves their contents alone.
    writeTestFile(phoneEditsPath() + QStringLiteral("/edit-x.enc"), "kept");
    EXPECT_EQ(NolvarisPhoneMemory::memoriesFolder(), phoneMemoriesPath());
    EXPECT_EQ(NolvarisPhoneMemory::editsFolder(), phoneEditsPath());
    EXPECT_EQ(readTestFile(phoneEditsPath() + QStringLiteral("/edit-x.enc")), QByteArray("kept"));
}

TEST(SecureSyncFolders, AFileInTheWayIsTheFileSystemsError)
{
    const QString container = makePhoneContainer();
    writeTestFile(container + QStringLiteral("/Documents/NolvarisSecureSyncV1"), "not a folder");
    EXPECT_ANY_THROW(NolvarisPhoneMemory::memoriesFolder());
}

namespace {

// A worker kept in a static, whose exit handler was registered before the first seal, as a worker queue's is.
struct LateWorker
{
    std::mutex mutex;
    std::condition_variable wake;
    bool sealed = false;
    bool release = false;
    // Written by the worker and read only after the join, so the reader needs no lock.
    bool sealedLate = false;
    std::thread thread;
};

LateWorker &lateWorker()
{
    // Allocated and never deleted, so no static destructor takes it away while the exit handler
    // and the worker still use it.
    static LateWorker *worker = new LateWorker;
    return *worker;
}

} // namespace

// Libcrypto stays whole while the process exits: a worker ending then can still seal and clean up.
TEST(SealedFileDeathTest, AWorkerMaySealWhileTheProcessExits)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit handlers run in reverse order of registration. This one is registered before the first
    // seal, so a handler that libcrypto adds on first use has already run when the worker seals
    // again.
    EXPECT_EXIT(
        {
            std::atexit([] {
                LateWorker &worker = lateWorker();
                {
                    // The lock must be released before the join: the worker needs the mutex to
                    // return from its wait.
                    std::lock_guard lock(worker.mutex);
                    worker.release = true;
                }
                worker.wake.notify_all();
                worker.thread.join();
                // Ends the process from inside the handler, where calling std::exit again is
                // undefined. Code 3 marks a failed late seal.
                std::_Exit(worker.sealedLate ? 0 : 3);
            });
            LateWorker &worker = lateWorker();
            worker.thread = std::thread([&worker] {
                phone::seal("early", phoneTestKey());
                std::unique_lock lock(worker.mutex);
                worker.sealed = true;
                worker.wake.notify_all();
                worker.wake.wait(lock, [&worker] { return worker.release; });
                // An exception leaving the thread would terminate the process. Caught here, it
                // leaves sealedLate false and the exit code 3.
                try {
                    worker.sealedLate =
                        phone::open(phone::openSealedBox(phone::seal("late", phoneTestKey())), phoneTestKey()) == "late";
                } catch (const std::exception &) {
                }
            });
            {
                std::unique_lock lock(worker.mutex);
                worker.wake.wait(lock, [&worker] { return worker.sealed; });
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
