/*
 * Logs one instrument link. Each line gets a time stamp and a direction mark. It goes to the
 * process-wide trace sink when one is set, and is appended and flushed to the file while the file
 * is open. open() checks the name and creates the logs folder; both open() and line() call
 * rotate() once the file reaches max_bytes_. rotate() moves the file to "<path>.1" and starts an
 * empty one. close() silences the log, trace included, until the next open().
 */
#include "instrument/link_log.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include "paths.h"
#include "regular_file.h"

namespace {
// describe() shows at most this many bytes and then adds the full size, e.g. 500 bytes give 200
// shown and "... (500 bytes)".
constexpr int max_described = 200;

LinkLog::TraceSink& trace_sink() {
    static LinkLog::TraceSink sink;
    return sink;
}
}  // namespace

void LinkLog::set_trace_sink(TraceSink sink) {
    trace_sink() = std::move(sink);
}

LinkLog::~LinkLog() {
    close();
}

bool LinkLog::open(const std::string& filename, std::string* reason) {
    close();
    closed_ = false;
    const QString name = QString::fromStdString(filename);
    name_ = QByteArray::fromStdString(filename);
    // Only name_ loses the ".log" ending, so the trace shows "if" for "if.log". The file itself
    // keeps the name as given.
    if (name_.endsWith(".log")) name_.chop(4);
    // A bare name only: the log must stay inside the logs folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) ||
        name == QLatin1String(".") || name == QLatin1String("..")) {
        if (reason) *reason = "'" + filename + "' is not a bare file name";
        return false;
    }
    const QString dir = log_dir();
    if (!QDir().mkpath(dir)) {
        if (reason) *reason = "cannot create folder '" + dir.toStdString() + "'";
        return false;
    }
    // Only a regular file: opening a FIFO would wait for a reader for good.
    path_ = QDir(dir).filePath(name);
    file_.setFileName(path_);
    std::string why;
    if (!open_regular_file(file_, QIODevice::WriteOnly | QIODevice::Append, &why)) {
        if (reason) *reason = "'" + path_.toStdString() + "': " + why;
        return false;
    }
    // A file already at or past the bound is rotated at once, so appending never starts beyond it.
    if (file_.size() >= max_bytes_) rotate();
    return file_.isOpen();
}

void LinkLog::close() {
    if (file_.isOpen()) file_.close();
    closed_ = true;
}

QByteArray LinkLog::describe(const QByteArray& bytes) {
    QByteArray out;
    const int shown = std::min(bytes.size(), max_described);
    out.reserve(shown + 32);
    for (int i = 0; i < shown; ++i) {
        // Read as unsigned so bytes from 0x80 up pass through unchanged. Only control bytes and
        // 0x7f become \xNN, e.g. 0x07 gives \x07.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c == 0x7f)
            out += "\\x" + QByteArray::number(c, 16).rightJustified(2, '0');
        else
            out += static_cast<char>(c);
    }
    if (bytes.size() > shown) out += "... (" + QByteArray::number(bytes.size()) + " bytes)";
    return out;
}

void LinkLog::line(char mark, const QByteArray& text) {
    const TraceSink& sink = trace_sink();
    if (closed_ || (!file_.isOpen() && !sink)) return;
    const QByteArray time = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toLatin1();
    QByteArray entry;
    entry += ' ';
    entry += mark;
    entry += ' ';
    entry += text;
    // The trace line carries the log's name between time and mark; the file line does not.
    if (sink) sink(time + ' ' + name_ + entry);
    if (!file_.isOpen()) return;
    entry.prepend(time);
    entry += '\n';
    file_.write(entry);
    file_.flush();
    if (file_.size() >= max_bytes_) rotate();
}

void LinkLog::rotate() {
    const QString old = path_ + QStringLiteral(".1");
    file_.close();
    QFile::remove(old);
    QFile::rename(path_, old);
    file_.setFileName(path_);
    open_regular_file(file_, QIODevice::WriteOnly | QIODevice::Truncate);
}
