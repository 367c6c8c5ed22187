/*
 * Runs a session: it reads command lines from a file or standard input, parses each one as a
 * command line and executes it on one shared bench, printing one JSON document per line.
 * session_line turns a line into an invocation, or into a help or usage document. ScriptLines
 * feeds the lines and gives up on a stop signal. session loops until the input ends, a signal
 * comes, output is lost or a line fails under stop-on-error. It then puts a changed bench in its
 * safe state and disconnects it.
 */
#include "cli/session.h"

#include <fcntl.h>
#include <unistd.h>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cerrno>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>

#include "bench_action.h"
#include "cli/bench.h"
#include "cli/execute.h"
#include "cli/outcome.h"
#include "cli/signals.h"
#include "model.h"

namespace cli {

namespace {

// Reads one line of a session as the command line would, within the session's bench.
std::optional<Invocation> session_line(const std::string& line, Node& doc, int& status) {
    // Words are split with shell-like quoting, and the program name is put in front so that
    // parse_arguments sees a full argument list.
    const QStringList words = QProcess::splitCommand(QString::fromStdString(line));
    if (!words.isEmpty()) doc.set("command", words.first().toStdString());
    const ParseOutcome parsed = parse_arguments(QStringList{QStringLiteral("xmu-ctl")} + words);
    std::string problem;
    if (!parsed.invocation) {
        status = parsed.exit_status;
        // A parse with no invocation and status 0 is help or version text, not a failure.
        if (status == 0) {
            // --help or --version: the text is the line's outcome.
            doc.set("result", "done");
            doc.set("message", parsed.message);
            return std::nullopt;
        }
        // The parser's error text comes first, with its message as the fallback.
        problem = parsed.error.empty() ? parsed.message : parsed.error;
    } else if (names_the_bench(*parsed.invocation)) {
        problem = "a session line takes no address, no --setup and no --debug: give them to run";
    } else if (parsed.invocation->trace) {
        problem = "a session line takes no --trace: give it to run";
    } else if (parsed.invocation->command == Command::RUN) {
        problem = "a session cannot run another session";
    }
    if (problem.empty()) return parsed.invocation;
    // Every usage error of a line has one shape, that of a usage problem found as it runs.
    status = 2;
    doc.set("result", "usage");
    doc.set("error", usage_error_node(problem));
    return std::nullopt;
}

// A session's lines, from a file or standard input. Waiting for the next line is no hiding
// place from Ctrl-C: the wait ends on a stop signal (no value then), as it does at the end of
// the input.
class ScriptLines {
  public:
    explicit ScriptLines(const std::string& path) {
        // "-" leaves fd_ on standard input, which is not owned and so is never closed.
        if (path == "-") return;
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        // A failed open leaves fd_ negative. is_open reports that, and session reports it with
        // errno.
        owned_ = fd_ >= 0;
    }
    ~ScriptLines() {
        if (owned_) ::close(fd_);
    }
    ScriptLines(const ScriptLines&) = delete;
    ScriptLines& operator=(const ScriptLines&) = delete;

    bool is_open() const { return fd_ >= 0; }

    std::optional<std::string> next() {
        for (;;) {
            // A complete line already in the buffer is returned before any further read, so
            // buffered lines are served even after a stop signal.
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            if (ended_) {
                if (buffer_.empty()) return std::nullopt;
                // At the end of input, a last line without a newline is still returned, once.
                return std::exchange(buffer_, std::string());
            }
            // This check comes before each blocking read, and a read interrupted with EINTR loops
            // back to it.
            if (StopSignals::received()) return std::nullopt;
            char chunk[4096];
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got > 0)
                buffer_.append(chunk, static_cast<std::size_t>(got));
            else if (got == 0 || errno != EINTR)
                ended_ = true;  // the end, or input that cannot be read any more
        }
    }

  private:
    int fd_ = STDIN_FILENO;
    bool owned_ = false;
    bool ended_ = false;
    std::string buffer_;
};

}  // namespace

int session(const Invocation& in, std::ostream& out, std::ostream& err) {
    ScriptLines script(in.path);
    if (!script.is_open()) {
        err << "xmu-ctl: cannot read '" << in.path << "': " << std::strerror(errno) << std::endl;
        return 1;
    }
    Bench bench(in);
    int first_failure = 0;
    int number = 0;
    // The lambda reports whether the stream is still good after the flush, so a closed pipe or
    // full disk ends the session.
    const auto print = [&](const Node& doc) {
        out << json_line(doc) << std::flush;
        return static_cast<bool>(out);
    };
    bool output_lost = false;
    while (StopSignals::received() == 0) {
        const std::optional<std::string> line = script.next();
        if (!line) break;
        ++number;
        const auto first = line->find_first_not_of(" \t\r");
        // Blank lines and lines whose first non-blank character is '#' are skipped, but they still
        // count, so line numbers match the file.
        if (first == std::string::npos || (*line)[first] == '#') continue;
        Node doc = Node::record();
        doc.set("line", number);
        int status = 0;
        if (auto line_in = session_line(*line, doc, status)) {
            // The line takes only the session's timeout. JSON output and the line number are
            // always set here, whatever the line itself said.
            line_in->json = true;  // a session speaks JSON
            line_in->session_line = number;
            line_in->timeout_ms = in.timeout_ms;
            status = execute(*line_in, bench, doc, out, err);
        }
        // A document that cannot be written ends the session at once, before its status is
        // counted.
        if (!print(doc)) {
            output_lost = true;
            break;
        }
        // The first nonzero status is kept as the session's result, even when later lines fail
        // differently.
        if (status != 0 && first_failure == 0) first_failure = status;
        if (status != 0 && in.stop_on_error) break;
    }
    const int signal_number = StopSignals::received();
    // Only a bench with a model is disconnected, and only one the session changed is brought to
    // the safe state.
    if (Model* model = bench.model()) {
        if (bench.run()->changed_bench()) {
            const SafeState safe = bench.run()->end_safely();
            Node end = Node::record();
            end.set("command", "end");
            end.set("result", safe.confirmed() ? "done" : "failed");
            // The reason is the signal if there was one, then lost output, then the normal end.
            end.set("why", signal_number ? stop_text(signal_number)
                           : output_lost ? std::string("standard output cannot be written")
                                         : std::string("end of the session"));
            end.set("safe_state", safe_state_node(safe));
            err << "xmu-ctl: session ended (" << end.find("why")->text()
                << "): " << safe_state_text(safe) << std::endl;
            // The end document is skipped once output is lost; the line on standard error still
            // tells the outcome.
            if (!output_lost) print(end);
            // An unconfirmed safe state gives status 4 only when no line had failed before.
            if (!safe.confirmed() && first_failure == 0) first_failure = 4;
        }
        model->disconnect_all();
    }
    // A stop signal overrides every other status with 128 plus the signal number, for example 130
    // for SIGINT.
    if (signal_number) return status_of_signal(signal_number);
    if (output_lost && first_failure == 0) return 4;
    return first_failure;
}

}  // namespace cli
