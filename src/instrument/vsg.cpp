/*
 * Sends an instrument's file-system commands over its link and refuses names that would end the
 * quoted argument early.
 */
#include "instrument/vsg.h"

#include <QFile>
#include <QFileInfo>

#include "errors.h"
#include "number_text.h"

namespace {

// A single or double quote, CR or LF would close the quoted argument or end the command.
void require_plain(const std::string& text, const char* what) {
    if (text.find_first_of("'\"\n\r") != std::string::npos)
        throw PreconditionError(std::string(what) + " '" + text +
                                "' holds a quote or a line end and cannot be sent");
}

}  // namespace

std::string InstrumentFileSystem::cd() {
    const std::string answer = link_.query("MMEM:CDIR?");
    std::string_view folder = trim(answer);
    // One pair of matching quotes is stripped after trimming: "/var" gives /var, while a lone or
    // mismatched quote stays.
    if (folder.size() >= 2 && (folder.front() == '"' || folder.front() == '\'') &&
        folder.back() == folder.front())
        folder = folder.substr(1, folder.size() - 2);
    return std::string(folder);
}

void InstrumentFileSystem::cd(const std::string& path) {
    require_plain(path, "folder");
    link_.write("MMEM:CDIR '" + path + "'");
}

void InstrumentFileSystem::upload_file(const std::string& filename) {
    const QString local = QString::fromStdString(filename);
    const std::string name = QFileInfo(local).fileName().toStdString();
    require_plain(name, "file name");
    if (name.empty()) throw PreconditionError("'" + filename + "' names no file");
    QFile file(local);
    if (!file.open(QIODevice::ReadOnly))
        throw InstrumentError("cannot read '" + filename +
                              "': " + file.errorString().toStdString());
    const QByteArray data = file.readAll();
    // The header, the block and the line end go as three writes with no line end between them, so
    // the instrument sees one command.
    link_.write_raw_no_end(QByteArray::fromStdString("MMEM:DATA '" + name + "',"));
    link_.write_block_data(data);
    link_.write_raw_no_end("\n");
}
