/*
 * Hands the command line to QCoreApplication and adds nothing else.
 */
#include "TestApplication.h"

DemTestApplication::DemTestApplication(int& argc, char** argv)
    : QCoreApplication(argc, argv)
{
}
