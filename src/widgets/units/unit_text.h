#pragma once

// The unit texts live in the core now (xmu-ctl reads its values with them too); this name
// stays for the widgets that include it from here.
#include "../../unit_text.h"
