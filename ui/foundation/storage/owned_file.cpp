/*
 * Replaces files through a temporary sibling and reads them through a descriptor that refuses a
 * link as the last part of the path. A writer goes through begin, then write as often as needed,
 * then commit; until the rename it owns both the descriptor and the temporary name, and its
 * destructor releases whatever is left. A failed write is remembered in failed_, so later writes
 * do nothing and commit refuses. writeFileAtomically chains these steps for callers that hold all
 * the bytes at once.
 */
#include "ui/foundation/storage/owned_file.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvra::ui {

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

FileError failure(const char* what, const QString& path, int error) {
  return FileError{QStringLiteral("cannot %1 %2: %3").arg(QLatin1String(what), path, systemError(error))};
}

}  // namespace

OwnedFileWriter::OwnedFileWriter(QString path, QString temp, int fd, mode_t mode)
    : path_(std::move(path)), temp_(std::move(temp)), fd_(fd), mode_(mode) {}

// Ownership moves with the descriptor and the name: the source keeps -1 and an empty temp_, so its
// destructor neither closes nor unlinks what the new object now holds.
OwnedFileWriter::OwnedFileWriter(OwnedFileWriter&& other) noexcept
    : path_(std::move(other.path_)),
      temp_(std::move(other.temp_)),
      fd_(std::exchange(other.fd_, -1)),
      mode_(other.mode_),
      written_(other.written_),
      failed_(other.failed_) {
  other.temp_.clear();
}

OwnedFileWriter::~OwnedFileWriter() {
  if (fd_ >= 0) ::close(fd_);
  // A non-empty temp_ means the rename has not happened, so an abandoned or failed write leaves no
  // stray file behind.
  if (!temp_.isEmpty()) ::unlink(QFile::encodeName(temp_).constData());
}

std::expected<OwnedFileWriter, FileError> OwnedFileWriter::begin(const QString& path, mode_t mode) {
  const QFileInfo info(path);
  if (!QDir().mkpath(info.absolutePath()))
    return std::unexpected(FileError{QStringLiteral("cannot create the folder of %1").arg(path)});
  // mkostemp creates the name exclusively with mode 0600: never a link, never shared.
  QByteArray pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) + ".XXXXXX";
  // mkostemp fills in the X characters inside the buffer itself, so `pattern` afterwards holds the
  // real name, such as ".preferences.ini.Ab12Cd". The name lies in the destination's folder
  // because rename cannot cross file systems.
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return std::unexpected(failure("write", path, errno));
  return OwnedFileWriter(info.absoluteFilePath(), QFile::decodeName(pattern), fd, mode);
}

bool OwnedFileWriter::write(const char* bytes, qint64 size) {
  while (!failed_ && size > 0) {
    // A write may take only part of the bytes: if 4 of 10 are accepted, the next round starts 4
    // further on with 6 left. An interrupted call is repeated, and a result of 0 counts as failure
    // so the loop cannot spin.
    const ssize_t n = ::write(fd_, bytes, static_cast<size_t>(size));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      failed_ = true;
      break;
    }
    bytes += n;
    size -= n;
    written_ += n;
  }
  return !failed_;
}

std::expected<void, FileError> OwnedFileWriter::commit() {
  if (fd_ < 0) return std::unexpected(FileError{QStringLiteral("cannot write %1 twice").arg(path_)});
  if (failed_) return std::unexpected(failure("write", path_, errno));
  // The mode is set here because the temporary file starts as 0600. The flush comes before the
  // rename, so the old file is not replaced until the new contents have been handed to the disk.
  if (::fchmod(fd_, mode_) != 0 || ::fsync(fd_) != 0) return std::unexpected(failure("write", path_, errno));
  // The member is given up before close, so the destructor cannot close the same number again even
  // when close reports an error. It also makes a further commit fail the check at the top.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return std::unexpected(failure("write", path_, errno));
  // rename replaces a link at the destination itself, never its target.
  if (::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(path_).constData()) != 0)
    return std::unexpected(failure("replace", path_, errno));
  // The temporary name no longer exists after the rename; clearing it keeps the destructor from
  // unlinking it.
  temp_.clear();
  return {};
}

std::expected<void, FileError> writeFileAtomically(const QString& path, const QByteArray& bytes, mode_t mode) {
  auto writer = OwnedFileWriter::begin(path, mode);
  if (!writer) return std::unexpected(writer.error());
  // Returning early destroys the writer, which removes the temporary file and leaves an existing
  // destination as it was.
  if (!writer->write(bytes)) return std::unexpected(failure("write", path, errno));
  return writer->commit();
}

std::expected<QByteArray, ReadError> readOwnedFile(const QString& path, qint64 maxBytes) {
  const QByteArray native = QFile::encodeName(path);
  // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; such a file is then
  // turned down by the type check below.
  const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because building the messages may change errno.
    const int error = errno;
    if (error == ENOENT) return std::unexpected(ReadError{ReadFailure::Missing, path + QStringLiteral(" is missing")});
    if (error == ELOOP)
      return std::unexpected(ReadError{ReadFailure::NotRegular, path + QStringLiteral(" is a symbolic link")});
    return std::unexpected(ReadError{ReadFailure::Unreadable, failure("read", path, error).message});
  }
  struct stat st{};
  QByteArray bytes;
  std::optional<ReadError> problem;
  // Type and size are taken from the open descriptor, so they describe the very file that is read,
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0) problem = ReadError{ReadFailure::Unreadable, failure("read", path, errno).message};
  else if (!S_ISREG(st.st_mode))
    problem = ReadError{ReadFailure::NotRegular, path + QStringLiteral(" is not a regular file")};
  else if (st.st_size > maxBytes)
    problem = ReadError{ReadFailure::TooLarge, QStringLiteral("%1 is larger than %2 bytes").arg(path).arg(maxBytes)};
  else {
    // The buffer has the size seen by fstat, so a file that grows during the read cannot push the
    // result past maxBytes. One that shrinks ends the loop with a read of 0, and the buffer is cut
    // to what arrived.
    bytes.resize(static_cast<qsizetype>(st.st_size));
    qsizetype got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, static_cast<size_t>(bytes.size() - got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        problem = ReadError{ReadFailure::Unreadable, failure("read", path, errno).message};
        break;
      }
      if (n == 0) break;
      got += n;
    }
    bytes.truncate(got);
  }
  ::close(fd);
  if (problem) return std::unexpected(*problem);
  return bytes;
}

bool setOwnedMode(const QString& path, mode_t mode) {
  // Opening read-only works for folders as well as files, but it needs read permission, so an
  // entry its owner cannot read gives false.
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  const bool changed = ::fchmod(fd, mode) == 0;
  ::close(fd);
  return changed;
}

}  // namespace kelvra::ui
