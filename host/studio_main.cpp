/*
 * Hands the command line to runStudio and returns its exit code.
 */
#include "host/startup.h"

int main(int argc, char** argv) { return Host::runStudio(argc, argv); }
