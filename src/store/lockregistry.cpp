#include "store/lockregistry.h"

#include "common/operationscope.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

// A slot of the lock file, 64 bytes, every text field UTF-8 padded with zero bytes and cut at a
// character boundary when too long (a field that is exactly full has no terminating zero):
//
//   0..31   computer name
//   32..47  user name
//   48..55  program name ("tarvena", "tarvena-cli" is kept as "tarvena-")
//   56..63  process id, decimal, padded on the left with '0'
//
// Only the lock on the slot's byte range says whether the copy is alive; the bytes merely describe
// it. A slot left by a copy that crashed keeps its bytes but not its lock and is taken over by the
// next copy that joins.
//
// The locks are open-file-description locks. Classic POSIX record locks belong to the process and
// disappear as soon as the process closes any descriptor of the file, which a stray QFile on the
// lock file would do; they also never conflict within one process, so a copy could not see its own
// slot and two registrations of one process would share a slot.

#if !defined(F_OFD_SETLK)
#error "the lock registry needs open-file-description locks (F_OFD_SETLK)"
#endif

namespace {

constexpr int ComputerOffset = 0;
constexpr int ComputerWidth = 32;
constexpr int UserOffset = 32;
constexpr int UserWidth = 16;
constexpr int ProgramOffset = 48;
constexpr int ProgramWidth = 8;
constexpr int PidOffset = 56;
constexpr int PidWidth = 8;

// Far more copies than an office ever runs; the bound only stops a runaway search on a file
// system whose locks misbehave.
constexpr int MaxSlots = 1024;

QString lockPath(const QString& databaseFolder)
{
    if (databaseFolder.isEmpty() || databaseFolder.endsWith(u'/'))
        return databaseFolder + LockRegistry::lockFileName();
    return databaseFolder + u'/' + LockRegistry::lockFileName();
}

QByteArray field(const QString& text, int width)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() > width) {
        qsizetype cut = width;
        // Never leave the lead byte of a character without its continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(bytes.at(cut)) & 0xC0) == 0x80)
            --cut;
        bytes.truncate(cut);
    }
    bytes.append(width - bytes.size(), '\0');
    return bytes;
}

QString fieldText(const QByteArray& slot, int offset, int width)
{
    QByteArray bytes = slot.mid(offset, width);
    const qsizetype end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    return QString::fromUtf8(bytes);
}

QByteArray entry(const QString& computer, const QString& user, const QString& program, qint64 pid)
{
    QByteArray bytes;
    bytes.reserve(LockRegistry::SlotSize);
    bytes += field(computer, ComputerWidth);
    bytes += field(user, UserWidth);
    bytes += field(program, ProgramWidth);
    bytes += QByteArray::number(pid).rightJustified(PidWidth, '0', true);
    return bytes;
}

// --- the platform part: open, lock, probe, read and write byte ranges ---

int openLockFile(const QString& path, int flags)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do
        fd = ::open(name.constData(), flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

struct flock slotRange(int slot, short type)
{
    struct flock lock;
    std::memset(&lock, 0, sizeof lock); // l_pid must be 0 for open-file-description locks
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = off_t(slot) * LockRegistry::SlotSize;
    lock.l_len = LockRegistry::SlotSize;
    return lock;
}

enum class LockResult { Taken, Busy, Failed };

LockResult tryLockSlot(int fd, int slot)
{
    struct flock lock = slotRange(slot, F_WRLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) == 0)
        return LockResult::Taken;
    return (errno == EAGAIN || errno == EACCES) ? LockResult::Busy : LockResult::Failed;
}

void unlockSlot(int fd, int slot)
{
    struct flock lock = slotRange(slot, F_UNLCK);
    ::fcntl(fd, F_OFD_SETLK, &lock);
}

// A read-lock probe conflicts with the write lock of a live copy and works on a descriptor opened
// read-only, so a lock file in a folder we may not write can still be inspected.
std::optional<bool> slotHeld(int fd, int slot)
{
    struct flock lock = slotRange(slot, F_RDLCK);
    if (::fcntl(fd, F_OFD_GETLK, &lock) != 0)
        return std::nullopt;
    return lock.l_type != F_UNLCK;
}

bool writeAt(int fd, const QByteArray& bytes, off_t offset)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

QByteArray readAt(int fd, qsizetype size, off_t offset)
{
    QByteArray bytes(size, '\0');
    qsizetype done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, bytes.data() + done, size_t(size - done), offset + done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // a slot being written right now may still end short of the file's end
        done += n;
    }
    return bytes; // the missing tail stays zero
}

void closeFile(int fd)
{
    ::close(fd); // no retry on EINTR: on Linux the descriptor is gone either way
}

QString reasonText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return QStringLiteral("нет права записи в файл или в папку базы");
    case EISDIR:
        return QStringLiteral("на его месте находится папка");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("на диске нет места");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}

} // namespace

std::unique_ptr<LockRegistry> LockRegistry::join(const QString& databaseFolder, const QString& user,
                                                 const QString& program, QString* failure)
{
    OperationScope op(QStringLiteral("LockRegistry::join"), databaseFolder);
    const QString path = lockPath(databaseFolder);
    const auto refuse = [&](int error) -> std::unique_ptr<LockRegistry> {
        if (failure)
            *failure = QStringLiteral("Файл блокировок ") + QDir::toNativeSeparators(path)
                       + QStringLiteral(" недоступен (") + reasonText(error) + u')';
        return nullptr;
    };
    const int fd = openLockFile(path, O_RDWR | O_CREAT);
    if (fd < 0)
        return refuse(errno);

    int slot = -1;
    int lockError = 0;
    for (int i = 0; i < MaxSlots && slot < 0; ++i) {
        const LockResult r = tryLockSlot(fd, i);
        if (r == LockResult::Taken) {
            slot = i;
        } else if (r == LockResult::Failed) {
            lockError = errno;
            break; // the file system gives no locks: we could not be seen, so do not pretend
        }
    }
    if (slot < 0) {
        closeFile(fd);
        return refuse(lockError ? lockError : ENOLCK);
    }
    const qint64 pid = QCoreApplication::applicationPid();
    // A short write (a full disk) leaves an entry nobody can read: it fails the same way.
    errno = ENOSPC;
    if (!writeAt(fd, entry(computerName(), user, program, pid), off_t(slot) * SlotSize)) {
        const int writeError = errno;
        closeFile(fd); // releases the lock
        return refuse(writeError);
    }

    std::unique_ptr<LockRegistry> registry(new LockRegistry);
    registry->m_path = path;
    registry->m_fd = fd;
    registry->m_slot = slot;
    registry->m_program = program;
    return registry;
}

LockRegistry::~LockRegistry()
{
    if (m_fd < 0)
        return;
    // Cleared before the lock goes, so that nobody can find the slot free but still filled in.
    writeAt(m_fd, QByteArray(SlotSize, '\0'), off_t(m_slot) * SlotSize);
    unlockSlot(m_fd, m_slot);
    closeFile(m_fd);
}

void LockRegistry::setUser(const QString& user)
{
    OperationScope op(QStringLiteral("LockRegistry::setUser"), user);
    writeAt(m_fd, field(user, UserWidth), off_t(m_slot) * SlotSize + UserOffset);
}

QList<ConnectedCopy> LockRegistry::connected(const QString& databaseFolder)
{
    OperationScope op(QStringLiteral("LockRegistry::connected"), databaseFolder);
    QList<ConnectedCopy> copies;
    // A descriptor of our own, so that the locks of this process's registrations count as well.
    const int fd = openLockFile(lockPath(databaseFolder), O_RDONLY);
    if (fd < 0)
        return copies; // no lock file: nobody is connected
    struct stat st;
    const off_t size = ::fstat(fd, &st) == 0 ? st.st_size : 0;
    const int slotCount = int(std::min<off_t>((size + SlotSize - 1) / SlotSize, MaxSlots));
    for (int i = 0; i < slotCount; ++i) {
        const std::optional<bool> held = slotHeld(fd, i);
        if (!held)
            break;
        if (!*held)
            continue;
        const QByteArray bytes = readAt(fd, SlotSize, off_t(i) * SlotSize);
        ConnectedCopy copy;
        copy.slot = i;
        copy.computer = fieldText(bytes, ComputerOffset, ComputerWidth);
        copy.user = fieldText(bytes, UserOffset, UserWidth);
        copy.program = fieldText(bytes, ProgramOffset, ProgramWidth);
        copy.pid = bytes.mid(PidOffset, PidWidth).toLongLong();
        copies.append(copy);
    }
    closeFile(fd);
    return copies;
}

QString LockRegistry::listText(const QString& databaseFolder)
{
    OperationScope op(QStringLiteral("LockRegistry::listText"), databaseFolder);
    QString text;
    for (const ConnectedCopy& copy : connected(databaseFolder))
        text += copy.computer + QStringLiteral(",\n");
    return text;
}

QString LockRegistry::computerName()
{
    const QString name = QSysInfo::machineHostName();
    return name.isEmpty() ? QStringLiteral("localhost") : name;
}
