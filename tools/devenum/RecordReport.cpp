#include "RecordReport.h"

ReportMode ReportModeFor(bool bJson, bool bChanges, bool bWatchAfterFirstCycle)
{
    if (bJson)
        return bChanges ? ReportMode::JsonChanges : ReportMode::JsonAll;
    if (bChanges)
        return ReportMode::TextChanges;
    return bWatchAfterFirstCycle ? ReportMode::TextWatch : ReportMode::Tables;
}

ReportLine DecideReport(RecordKind kind, ReportMode mode, const RecordSeen& seen)
{
    if (mode == ReportMode::Tables)
        return ReportLine::None;
    if (mode == ReportMode::JsonAll)
        return ReportLine::JsonRecord;
    // A record not known yet is reported whole, as new (an update of it too: an added
    // camera in reach again after being gone comes back as an update); a record gone that
    // was never reported, or gone already, is not reported again (an added camera that
    // stays out of reach is reported gone in every cycle).
    if (seen.event == RecordEvent::Delete) {
        if (!seen.bKnown)
            return ReportLine::None;
        return mode == ReportMode::JsonChanges ? ReportLine::JsonRecord : ReportLine::Gone;
    }
    if (seen.event == RecordEvent::New || !seen.bKnown) {
        if (mode == ReportMode::JsonChanges)
            return ReportLine::JsonRecord;
        const bool bBack = seen.event == RecordEvent::Update && kind == RecordKind::Camera;
        return bBack ? ReportLine::Back : ReportLine::New;
    }
    // An update of a known record.
    if (mode == ReportMode::TextWatch && kind == RecordKind::Camera)
        return seen.bStatusChanged ? ReportLine::Status : ReportLine::None;
    if (!seen.bFieldsChanged)
        return ReportLine::None;
    return mode == ReportMode::JsonChanges ? ReportLine::JsonChanges : ReportLine::Changed;
}

const char* SignalName(RecordKind kind, RecordEvent event)
{
    const bool bCamera = kind == RecordKind::Camera;
    switch (event) {
    case RecordEvent::New: return bCamera ? "SigNewDevice" : "SigNewNetWork";
    case RecordEvent::Update: return bCamera ? "SigUpdateDeviceInfo" : "SigUpdateNetWorkInfo";
    case RecordEvent::Delete: return bCamera ? "SigDeleteDevice" : "SigDeleteNetWork";
    }
    return "";
}
