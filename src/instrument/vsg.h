#pragma once

#include <string>

#include "instrument/generic_instrument.h"

// The instrument's own file system, reached through its link ("MMEM" commands).
// Paths and names holding a quote or a line end are refused with PreconditionError: they
// would change the command.
class InstrumentFileSystem {
  public:
    explicit InstrumentFileSystem(GenericInstrument& link) : link_(link) {}

    // "MMEM:CDIR?": the current folder, without the quotes the instrument puts around it.
    std::string cd();
    // "MMEM:CDIR '<path>'".
    void cd(const std::string& path);
    // "MMEM:DATA '<bare name>',<block>": copies the local file into the current folder under
    // its bare name. A local file that cannot be read fails with InstrumentError.
    void upload_file(const std::string& filename);

  private:
    GenericInstrument& link_;
};

// A link to a vector signal generator: a GenericInstrument with a file system.
class Vsg : public GenericInstrument {
  public:
    Vsg() : Vsg(InstrumentKind::Generic) {}
    InstrumentFileSystem& file() { return file_; }

  protected:
    explicit Vsg(InstrumentKind kind) : GenericInstrument(kind), file_(*this) {}

  private:
    InstrumentFileSystem file_;
};
