#pragma once

// The program's version, shown in the About panel.
inline constexpr const char* VERSION = "1.0.0";
