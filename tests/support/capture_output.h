#pragma once

#include <QByteArray>
#include <QTemporaryFile>

// Sends what the process writes to a file descriptor (1: standard output, 2: standard error)
// into a temporary file while the object lives; text() gives what was written so far.
class CaptureOutput {
  public:
    explicit CaptureOutput(int fd);
    ~CaptureOutput();
    CaptureOutput(const CaptureOutput&) = delete;
    CaptureOutput& operator=(const CaptureOutput&) = delete;

    QByteArray text();
    // How often `line` stands as a whole line in the captured text.
    int count_lines(const QByteArray& line);

  private:
    int fd_;
    int saved_;
    QTemporaryFile file_;
};
