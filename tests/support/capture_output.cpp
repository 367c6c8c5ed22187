/*
 * Points a file descriptor at a temporary file with dup2, keeping a dup of the old target, which
 * the destructor puts back.
 */
#include "support/capture_output.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

CaptureOutput::CaptureOutput(int fd) : fd_(fd) {
    // Flushing C stdio and the C++ streams first keeps output buffered before capture out of the
    // file.
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    file_.open();
    saved_ = ::dup(fd_);
    ::dup2(file_.handle(), fd_);
}

CaptureOutput::~CaptureOutput() {
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    ::dup2(saved_, fd_);
    ::close(saved_);
}

QByteArray CaptureOutput::text() {
    std::fflush(nullptr);
    std::cout.flush();
    std::cerr.flush();
    QFile reader(file_.fileName());
    reader.open(QIODevice::ReadOnly);
    return reader.readAll();
}

int CaptureOutput::count_lines(const QByteArray& line) {
    int count = 0;
    // Text ending in a line feed splits with a last empty element, so counting "" counts that too.
    for (const QByteArray& l : text().split('\n'))
        if (l == line) ++count;
    return count;
}
