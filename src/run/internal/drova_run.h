#pragma once

namespace drova {

// drova-run: reads the command line, opens the port (or serves the simulated controller), runs
// the script's tests and returns the exit code.
int runDrovaRun(int argc, char **argv);

} // namespace drova
