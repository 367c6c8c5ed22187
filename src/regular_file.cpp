/*
 * Opens a file only when it is a regular file or, for writing, missing. The name is checked first
 * and, on Unix, the opened descriptor is checked again, and the open never waits for a FIFO's
 * other end. Failures return false and, when asked, give the reason as text.
 */
#include "regular_file.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace {

const char* const not_regular = "not a regular file";

bool fail(std::string* reason, const std::string& text) {
    // A null reason pointer just drops the text.
    if (reason) *reason = text;
    return false;
}

}  // namespace

bool is_regular_or_missing(const QString& path) {
    const QFileInfo info(path);
    return !info.exists() || info.isFile();
}

bool open_regular_file(QFile& file, QIODevice::OpenMode mode, std::string* reason) {
    if (!is_regular_or_missing(file.fileName())) return fail(reason, not_regular);
#ifdef Q_OS_UNIX
    // The type is checked again on the open descriptor: the name may have changed hands since.
    // O_NONBLOCK keeps open() itself from waiting for the other end of a FIFO.
    const bool reads = mode & QIODevice::ReadOnly;
    const bool writes = mode & QIODevice::WriteOnly;
    // Read-write, write-only or read-only follows the Qt mode; O_CLOEXEC keeps the descriptor out
    // of child processes.
    int flags = O_CLOEXEC | O_NONBLOCK | (reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY);
    if (writes) flags |= O_CREAT;
    if (mode & QIODevice::Append) flags |= O_APPEND;
    const QByteArray name = QFile::encodeName(file.fileName());
    const int fd = ::open(name.constData(), flags, 0666);
    if (fd < 0) return fail(reason, std::strerror(errno));
    struct stat status;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(fd);
        return fail(reason, not_regular);
    }
    const int status_flags = ::fcntl(fd, F_GETFL);
    // Non-blocking is cleared once the type is confirmed, so later reads and writes behave as
    // usual; truncation happens only after the regular-file check.
    if (status_flags == -1 || ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK) == -1 ||
        ((mode & QIODevice::Truncate) && ::ftruncate(fd, 0) != 0)) {
        const std::string error = std::strerror(errno);
        ::close(fd);
        return fail(reason, error);
    }
    // Truncate is masked out because the file was already truncated above; AutoCloseHandle passes
    // ownership of the descriptor to the QFile.
    if (!file.open(fd, mode & ~QIODevice::Truncate, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(reason, file.errorString().toStdString());
    }
    return true;
#else
    if (!file.open(mode)) return fail(reason, file.errorString().toStdString());
    return true;
#endif
}
