/*
 * Hands the command line to runApplication and exits with whatever status it returns.
 */
#include "application.h"

int main(int argc, char *argv[])
{
    return drova::runApplication(argc, argv);
}
