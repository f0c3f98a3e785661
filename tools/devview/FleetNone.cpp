/*
 * Keeps --fleet a known option in a build without MQTT: RunFleet prints the reason and returns 2.
 */
#include "Fleet.h"

#include <cstdio>

void AddFleetOptions(QCommandLineParser& parser)
{
    parser.addOption({"fleet", "Show the PCs that publish to the MQTT broker at <url> (not in this build).", "url"});
}

int RunFleet(QApplication&, const QCommandLineParser&)
{
    std::fputs("devview: --fleet: this devview was built without MQTT (libmosquitto)\n", stderr);
    return 2;
}
