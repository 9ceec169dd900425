// SPDX-License-Identifier: GPL-3.0-or-later
// drova-befehle: the bench console's window for the DROVA controller.
#include "befehle_start.h"

int main(int argc, char *argv[])
{
    return drova::runApplication(argc, argv);
}
