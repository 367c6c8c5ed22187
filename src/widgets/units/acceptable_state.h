#pragma once

class QLineEdit;

// Name of the dynamic property that marks a field whose text is not acceptable input
// (false while the operator's text does not read; true for acceptable or empty text).
// The style sheet styles it as `[acceptable="false"]`.
inline constexpr const char* ACCEPTABLE_PROPERTY = "acceptable";

// Keeps the property of `edit` up to date with its text, from now on.
void track_acceptable_input(QLineEdit* edit);
