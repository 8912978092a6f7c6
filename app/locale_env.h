// The program's Russian locale settings, made once at start before the
// main frame opens.
#pragma once

namespace pw::app {

// Sets the runtime locale keys, in this order: ORBCASE (Latin and Russian
// case pairs, "Ё" left without a partner), ORBCHARSET "OEM", then
// ORBCOLSEQ "WINDOWS", ORBMONTH, ORBMON, ORBAMPM and ORBBUTTON in Russian.
// Leaves the runtime's OEM flag on, as the program always has: later
// settings are read in the OEM code page.
void SetLocaleEnv();

}  // namespace pw::app
