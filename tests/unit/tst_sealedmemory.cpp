/*
 * Checks how SealedMemory creates, maps, refuses and hands over shared memory backed by a memfd.
 * Some tests let the class make the memory itself, while others build a memfd by hand, so that its
 * size and seals can be ones the class would not produce. Ownership is checked from outside by
 * keeping the raw descriptor number and asking the kernel whether it is still open.
 */
#include "SealedMemory.h"

#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

using mci::SealedMemory;

namespace {

bool isOpen(int descriptor)
{
    // errno counts only when fcntl fails, and EBADF is the failure that means closed. The answer
    // holds only while nothing has opened a new descriptor that reuses the number.
    return ::fcntl(descriptor, F_GETFD) >= 0 || errno != EBADF;
}

// A memfd of `bytes` as another side might make it, with the seals given.
int memfdOf(std::size_t bytes, int seals)
{
    const int descriptor = ::memfd_create("other-side", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    // The size is set before the seals, since F_SEAL_GROW would make the kernel refuse to enlarge
    // the empty file.
    if (descriptor < 0 || ::ftruncate(descriptor, off_t(bytes)) != 0
        || (seals && ::fcntl(descriptor, F_ADD_SEALS, seals) != 0))
        qFatal("cannot make a memfd: %s", std::strerror(errno));
    return descriptor;
}

} // namespace

class SealedMemoryTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createsSealedZeroedMemory()
    {
        const SealedMemory memory = SealedMemory::create("test", 10000);
        QVERIFY(memory.isValid());
        QCOMPARE(memory.size(), std::size_t(10000));
        QCOMPARE(::fcntl(memory.descriptor(), F_GET_SEALS), F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL);
        // Seeking to the end gives the file's own size: 10000 exactly, not rounded up to whole
        // pages.
        QCOMPARE(::lseek(memory.descriptor(), 0, SEEK_END), off_t(10000));
        QVERIFY(std::all_of(memory.data(), memory.data() + memory.size(), [](unsigned char byte) { return byte == 0; }));
    }

    void refusesToCreateNothing()
    {
        QVERIFY(!SealedMemory::create("test", 0).isValid());
    }

    // What one side writes the other reads, through the descriptor passed on.
    void mapsWhatTheOtherSideMade()
    {
        const SealedMemory made = SealedMemory::create("test", 5000);
        SealedMemory mapped = SealedMemory::map(mci::UniqueFd::duplicate(made.descriptor()), 4096);
        QVERIFY(mapped.isValid());
        QCOMPARE(mapped.size(), std::size_t(5000));
        // Index 4999 is the last byte and lies past the minimum of 4096, so the mapping must cover
        // the real size, not just the size asked for.
        made.data()[4999] = 42;
        QCOMPARE(mapped.data()[4999], 42);
    }

    void refusesWhatItCannotTrust_data()
    {
        QTest::addColumn<std::size_t>("bytes");
        QTest::addColumn<int>("seals");
        QTest::addColumn<std::size_t>("smallest");
        QTest::newRow("not sealed") << std::size_t(8192) << 0 << std::size_t(4096);
        // A file without F_SEAL_SHRINK could be cut short later, and touching pages past its new
        // end raises SIGBUS.
        QTest::newRow("sealed against growing only") << std::size_t(8192) << int(F_SEAL_GROW) << std::size_t(4096);
        // One byte short, with the needed seal in place, so only the size can cause the refusal.
        QTest::newRow("smaller than asked") << std::size_t(4096) << int(F_SEAL_SHRINK) << std::size_t(4097);
        QTest::newRow("empty") << std::size_t(0) << int(F_SEAL_SHRINK) << std::size_t(0);
        QTest::newRow("nothing asked") << std::size_t(4096) << int(F_SEAL_SHRINK) << std::size_t(0);
    }
    // A descriptor that cannot be mapped is closed all the same: the caller gave it up.
    void refusesWhatItCannotTrust()
    {
        QFETCH(std::size_t, bytes);
        QFETCH(int, seals);
        QFETCH(std::size_t, smallest);
        const int descriptor = memfdOf(bytes, seals);
        // The temporaries die at the end of this statement, so the descriptor must be closed by
        // the next one.
        QVERIFY(!SealedMemory::map(mci::UniqueFd(descriptor), smallest).isValid());
        QVERIFY(!isOpen(descriptor));
    }

    void acceptsASealedFileOfTheSizeAsked()
    {
        const int descriptor = memfdOf(4096, F_SEAL_SHRINK);
        const SealedMemory memory = SealedMemory::map(mci::UniqueFd(descriptor), 4096);
        QVERIFY(memory.isValid());
        QCOMPARE(memory.descriptor(), descriptor);
    }

    void movesOwnership()
    {
        SealedMemory first = SealedMemory::create("test", 4096);
        const int descriptor = first.descriptor();
        SealedMemory second(std::move(first));
        QVERIFY(!first.isValid());
        QCOMPARE(second.descriptor(), descriptor);
        second = SealedMemory();
        QVERIFY(!isOpen(descriptor));
    }
};

QTEST_GUILESS_MAIN(SealedMemoryTest)
#include "tst_sealedmemory.moc"
