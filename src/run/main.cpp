/*
 * Program entry point: passes argc and argv to runDrovaRun and returns its result as the exit
 * code.
 */
#include "drova_run.h"

int main(int argc, char *argv[])
{
    return drova::runDrovaRun(argc, argv);
}
