#pragma once

#include <string>

#include "cli/document.h"
#include "levelling.h"
#include "output_planner.h"

class Bands;
class FactoryCalFile;
class Model;
class TouchstoneFile;

namespace cli {

// What the window's update cycle reads, read in one cycle (each value asked once): identities
// and firmware, IF, LO, the converter's band, gain state, gain and temperatures, the output
// and the level chain. A value that cannot be known (a band the table lacks, no gain
// corrections) has no value.
// With `measure` and a sensor connected, the output is also read by the sensor
// ("output.measured_dBm") while it is on.
Node status_node(Model& model, bool measure = false);

// A message the window shows with its mark ("*Output frequency must be ..."), as xmu-ctl tells
// it everywhere, the JSON included: without the leading "*", which is the window's way of
// showing it, not a part of the message.
std::string shown_message(const std::string& message);

// The refusal's field, message and suggestion: in JSON the suggestion is a number in base units,
// in the readable text a value with its unit ("45 GHz").
Node refusal_node(const Refusal& refusal, bool json);
// An output frequency refused as typed without a unit ("28", read as 28 Hz): its message asks
// whether a unit was meant ("...; did you mean 28 GHz?") when a band covers the number with
// that unit. Any other refusal as it is.
Refusal with_unit_guess(Refusal refusal, const std::string& typed, const Bands& bands);
Node plan_node(const OutputPlan& plan);
// What levelling with the sensor reached: the last reading, its difference from the request,
// the steps, the IF level and its correction from the estimate, and each step's reading.
Node levelling_node(const LevellingResult& result);

// The summary of factory data: how they split, the band table and where it comes from, the
// gain measurements by band and gain state with their temperatures, the files a save writes.
Node factory_data_node(const FactoryCalFile& file);

// S21 of a loaded cable at each frequency, with the file's frequency range.
Node s21_node(const TouchstoneFile& cable, const std::vector<double>& frequencies_Hz);

}  // namespace cli
