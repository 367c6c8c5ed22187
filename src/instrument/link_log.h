#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

// The log of one instrument link: a timestamped line per command, answer and failure,
// blocks summarised by their size. The file lives in log_dir(); when it grows past its bound
// it is renamed to "<name>.1" (replacing the older one) and a fresh file begins.
class LinkLog {
  public:
    static constexpr std::int64_t default_max_bytes = 4 * 1024 * 1024;

    LinkLog() = default;
    ~LinkLog();
    LinkLog(const LinkLog&) = delete;
    LinkLog& operator=(const LinkLog&) = delete;

    // Opens (appends to) the bare file name `filename` in log_dir(), creating the folder.
    // Returns false with a reason when the file cannot be opened or is not a regular file (a
    // FIFO, a device); nothing is logged then.
    bool open(const std::string& filename, std::string* reason = nullptr);
    // Ends the log: until the next open() it takes no more lines, not even for the trace, so
    // a link closed twice (by its owner, then as it goes) is seen closing once.
    void close();
    bool is_open() const { return file_.isOpen(); }
    QString path() const { return path_; }
    void set_max_bytes(std::int64_t max_bytes) { max_bytes_ = max_bytes; }

    // One line: time stamp, a direction mark (">" sent, "<" received, "!" event) and the text.
    void sent(const QByteArray& bytes) { line('>', describe(bytes)); }
    void received(const QByteArray& bytes) { line('<', describe(bytes)); }
    void sent_block(std::size_t size) {
        line('>', "block of " + QByteArray::number(qulonglong(size)) + " bytes");
    }
    void received_block(std::size_t size) {
        line('<', "block of " + QByteArray::number(qulonglong(size)) + " bytes");
    }
    void event(const std::string& text) { line('!', QByteArray::fromStdString(text)); }

    // Printable text as it is, other bytes escaped; long texts cut with their full size.
    static QByteArray describe(const QByteArray& bytes);

    // Every line of every link log also goes to `sink` while one is set (a command line's
    // trace), whether or not the log's file could be opened: the time stamp, the log's name
    // without ".log" ("if"), the mark and the text, as the file has them, without a line end.
    using TraceSink = std::function<void(const QByteArray& line)>;
    static void set_trace_sink(TraceSink sink);

  private:
    void line(char mark, const QByteArray& text);
    void rotate();

    QFile file_;
    QString path_;
    QByteArray name_;  // the file name without ".log"
    bool closed_ = false;
    std::int64_t max_bytes_ = default_max_bytes;
};
