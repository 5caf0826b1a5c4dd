/*
 * Implements the public stream factories with four private classes: a reader over in-memory bytes,
 * a file reader, a memory sink and a file writer. Each keeps a status that open() moves out of
 * NotOpen only once and close() sets to Closed, except that an Error status survives close. Every
 * method takes the object's own mutex. The file classes defer fopen to open() and turn errno into
 * a stored error; the memory classes never report an error.
 */
#include "platform/foundation/Stream.h"

#include <algorithm>
#include <cerrno>

#include "platform/foundation/FileManager.h"

namespace ns {

namespace {

class DataInputStream : public InputStream {
 public:
  explicit DataInputStream(Bytes data) : data_(std::move(data)) {}

  void open() override {
    std::lock_guard lock(mutex_);
    // Empty data opens straight into AtEnd, so the first read returns 0.
    if (status_ == NSStreamStatusNotOpen) status_ = data_.empty() ? NSStreamStatusAtEnd : NSStreamStatusOpen;
  }
  void close() override {
    std::lock_guard lock(mutex_);
    status_ = NSStreamStatusClosed;
  }
  StreamStatus streamStatus() const override {
    std::lock_guard lock(mutex_);
    return status_;
  }
  ErrorRef streamError() const override { return nullptr; }
  long read(std::uint8_t* buffer, std::size_t maxLength) override {
    std::lock_guard lock(mutex_);
    // Reading before open returns -1, and reading after close returns 0. AtEnd still passes this
    // check, but offset_ equals the size, so 0 bytes are copied. With 5 bytes, read(buf, 3)
    // returns 3 and stays Open; the next read returns 2 and sets AtEnd; any later read returns 0.
    if (status_ != NSStreamStatusOpen && status_ != NSStreamStatusAtEnd) return status_ == NSStreamStatusNotOpen ? -1 : 0;
    std::size_t n = std::min(maxLength, data_.size() - offset_);
    std::copy_n(data_.data() + offset_, n, buffer);
    offset_ += n;
    if (offset_ == data_.size()) status_ = NSStreamStatusAtEnd;
    return static_cast<long>(n);
  }
  bool hasBytesAvailable() const override {
    std::lock_guard lock(mutex_);
    // False once AtEnd, even before close.
    return status_ == NSStreamStatusOpen && offset_ < data_.size();
  }

 private:
  mutable std::mutex mutex_;
  Bytes data_;
  std::size_t offset_ = 0;
  StreamStatus status_ = NSStreamStatusNotOpen;
};

class FileInputStream : public InputStream {
 public:
  explicit FileInputStream(std::string path) : path_(std::move(path)) {}
  // Closing in the destructor releases the FILE when the owner never called close().
  ~FileInputStream() override { close(); }

  void open() override {
    std::lock_guard lock(mutex_);
    // Only a NotOpen stream opens, so a closed or failed stream cannot be reopened.
    if (status_ != NSStreamStatusNotOpen) return;
    file_ = std::fopen(path_.c_str(), "rb");
    if (!file_) {
      error_ = fileError(errno, path_, false);
      status_ = NSStreamStatusError;
      return;
    }
    status_ = NSStreamStatusOpen;
  }
  void close() override {
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
    // Error is kept through close, so callers can still see the failure and its streamError
    // afterwards.
    if (status_ != NSStreamStatusError) status_ = NSStreamStatusClosed;
  }
  StreamStatus streamStatus() const override {
    std::lock_guard lock(mutex_);
    return status_;
  }
  ErrorRef streamError() const override {
    std::lock_guard lock(mutex_);
    return error_;
  }
  long read(std::uint8_t* buffer, std::size_t maxLength) override {
    std::lock_guard lock(mutex_);
    // AtEnd and Closed return 0; NotOpen and Error return -1.
    if (status_ == NSStreamStatusAtEnd || status_ == NSStreamStatusClosed) return 0;
    if (status_ != NSStreamStatusOpen || !file_) return -1;
    std::size_t n = std::fread(buffer, 1, maxLength, file_);
    // A short read is either a read error, which falls back to EIO when errno is 0, or end of
    // file. A 10-byte file read with maxLength 10 returns 10 and stays Open; only the next read
    // returns 0 and sets AtEnd.
    if (n < maxLength) {
      if (std::ferror(file_)) {
        error_ = fileError(errno ? errno : EIO, path_, false);
        status_ = NSStreamStatusError;
        return -1;
      }
      if (std::feof(file_)) status_ = NSStreamStatusAtEnd;
    }
    return static_cast<long>(n);
  }
  bool hasBytesAvailable() const override {
    std::lock_guard lock(mutex_);
    // True whenever Open, even when the file is fully consumed; the end shows up only as a read
    // returning 0.
    return status_ == NSStreamStatusOpen;
  }

 private:
  mutable std::mutex mutex_;
  std::string path_;
  std::FILE* file_ = nullptr;
  StreamStatus status_ = NSStreamStatusNotOpen;
  ErrorRef error_;
};

class MemoryOutputStream : public OutputStream {
 public:
  void open() override {
    std::lock_guard lock(mutex_);
    if (status_ == NSStreamStatusNotOpen) status_ = NSStreamStatusOpen;
  }
  void close() override {
    std::lock_guard lock(mutex_);
    status_ = NSStreamStatusClosed;
  }
  StreamStatus streamStatus() const override {
    std::lock_guard lock(mutex_);
    return status_;
  }
  ErrorRef streamError() const override { return nullptr; }
  Value propertyForKey(const std::string& key) const override {
    std::lock_guard lock(mutex_);
    // There is no status check, so the collected bytes can be fetched after close(); any other key
    // yields an empty Value.
    return key == NSStreamDataWrittenToMemoryStreamKey ? Value::data(data_) : Value();
  }
  long write(const std::uint8_t* buffer, std::size_t length) override {
    std::lock_guard lock(mutex_);
    // Writing before open() or after close() returns -1; a zero-length write returns 0.
    if (status_ != NSStreamStatusOpen) return -1;
    data_.insert(data_.end(), buffer, buffer + length);
    return static_cast<long>(length);
  }
  bool hasSpaceAvailable() const override {
    std::lock_guard lock(mutex_);
    return status_ == NSStreamStatusOpen;
  }

 private:
  mutable std::mutex mutex_;
  Bytes data_;
  StreamStatus status_ = NSStreamStatusNotOpen;
};

class FileOutputStream : public OutputStream {
 public:
  FileOutputStream(std::string path, bool append) : path_(std::move(path)), append_(append) {}
  ~FileOutputStream() override { close(); }

  void open() override {
    std::lock_guard lock(mutex_);
    if (status_ != NSStreamStatusNotOpen) return;
    // "wb" truncates or creates the file and "ab" keeps its contents. Either happens at open(),
    // not at construction, so an unopened stream leaves the file alone.
    file_ = std::fopen(path_.c_str(), append_ ? "ab" : "wb");
    if (!file_) {
      error_ = fileError(errno, path_, true);
      status_ = NSStreamStatusError;
      return;
    }
    status_ = NSStreamStatusOpen;
  }
  void close() override {
    std::lock_guard lock(mutex_);
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (status_ != NSStreamStatusError) status_ = NSStreamStatusClosed;
  }
  StreamStatus streamStatus() const override {
    std::lock_guard lock(mutex_);
    return status_;
  }
  ErrorRef streamError() const override {
    std::lock_guard lock(mutex_);
    return error_;
  }
  long write(const std::uint8_t* buffer, std::size_t length) override {
    std::lock_guard lock(mutex_);
    if (status_ != NSStreamStatusOpen || !file_) return -1;
    std::size_t n = std::fwrite(buffer, 1, length, file_);
    // A short fwrite returns -1 although part of the buffer may already be written. The stream
    // then stays in Error, so every later write also returns -1.
    if (n < length) {
      error_ = fileError(errno ? errno : EIO, path_, true);
      status_ = NSStreamStatusError;
      return -1;
    }
    return static_cast<long>(n);
  }
  bool hasSpaceAvailable() const override {
    std::lock_guard lock(mutex_);
    return status_ == NSStreamStatusOpen;
  }

 private:
  mutable std::mutex mutex_;
  std::string path_;
  bool append_;
  std::FILE* file_ = nullptr;
  StreamStatus status_ = NSStreamStatusNotOpen;
  ErrorRef error_;
};

}  // namespace

// No factory touches the file system; failures appear only at open().
InputStreamRef InputStream::inputStreamWithData(Bytes data) { return std::make_shared<DataInputStream>(std::move(data)); }

InputStreamRef InputStream::inputStreamWithFileAtPath(const std::string& path) {
  return std::make_shared<FileInputStream>(path);
}

InputStreamRef InputStream::inputStreamWithURL(const URLRef& url) {
  // Null and non-file URLs give nullptr rather than a stream in the Error state.
  if (!url || !url->isFileURL()) return nullptr;
  return inputStreamWithFileAtPath(url->path());
}

OutputStreamRef OutputStream::outputStreamToMemory() { return std::make_shared<MemoryOutputStream>(); }

OutputStreamRef OutputStream::outputStreamToFileAtPath(const std::string& path, bool append) {
  return std::make_shared<FileOutputStream>(path, append);
}

}  // namespace ns
