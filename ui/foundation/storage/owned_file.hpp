// Reading and writing the files the interface owns (its preferences, the site-settings
// cache, the rule files) without ever following a symbolic link: a link planted where
// one of our files belongs is neither read, nor made writable, nor written through.
//
// A write goes to a fresh temporary file in the destination's folder (created
// exclusively, so never through a link), gets its mode on the open descriptor, is
// flushed, and is renamed over the destination: a link at the destination is replaced,
// its target left alone, and a reader sees the old file or the new one, never half.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <expected>

namespace kelvra::ui {

struct FileError {
  QString message;
};

inline constexpr mode_t kOwnerOnlyFile = 0600;
inline constexpr mode_t kSharedReadFile = 0644;

// One atomic replacement in progress. Dropped without commit(): the temporary file goes.
class OwnedFileWriter {
 public:
  // Creates the folder when missing and the temporary file beside `path`.
  static std::expected<OwnedFileWriter, FileError> begin(const QString& path, mode_t mode);
  OwnedFileWriter(OwnedFileWriter&& other) noexcept;
  OwnedFileWriter& operator=(OwnedFileWriter&&) = delete;
  ~OwnedFileWriter();

  bool write(const char* bytes, qint64 size);
  bool write(const QByteArray& bytes) { return write(bytes.constData(), bytes.size()); }
  qint64 written() const { return written_; }
  // The temporary file's path (for writers that need a name, such as QSettings).
  const QString& temporaryPath() const { return temp_; }
  // Mode, flush, rename into place.
  std::expected<void, FileError> commit();

 private:
  OwnedFileWriter(QString path, QString temp, int fd, mode_t mode);
  QString path_;
  QString temp_;
  int fd_ = -1;
  mode_t mode_;
  qint64 written_ = 0;
  bool failed_ = false;
};

// Writes `bytes` to `path` as described above, creating missing folders.
std::expected<void, FileError> writeFileAtomically(const QString& path, const QByteArray& bytes,
                                                   mode_t mode = kSharedReadFile);

enum class ReadFailure { Missing, NotRegular, TooLarge, Unreadable };
struct ReadError {
  ReadFailure kind;
  QString message;
};

// The bytes of the regular file at `path`, opened without following a link; a file
// larger than `maxBytes` is refused.
std::expected<QByteArray, ReadError> readOwnedFile(const QString& path, qint64 maxBytes);

// Sets the mode of an existing folder or file of ours, never through a link.
bool setOwnedMode(const QString& path, mode_t mode);

}  // namespace kelvra::ui
