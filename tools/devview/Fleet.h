// devview --fleet URL: the pictures that many PCs publish to an MQTT broker, in one tree.
// Built with the publishing library where it exists (FleetWindow.cpp), else a stand-in
// that says so (FleetNone.cpp).
#ifndef DEVVIEW_FLEET_H
#define DEVVIEW_FLEET_H

#include <QtCore/QCommandLineParser>
#include <QtWidgets/QApplication>

// Adds the fleet's options to devview's.
void AddFleetOptions(QCommandLineParser& parser);
// Runs the fleet window until it is closed; returns the exit status (2: bad settings,
// 5: the broker not reached or the login refused).
int RunFleet(QApplication& app, const QCommandLineParser& parser);

#endif
