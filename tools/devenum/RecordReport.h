// Which line devenum prints for one of the manager's record signals: a pure decision on
// what the signal says and what devenum has seen of the record before, so that every
// output mode's rule can be read (and tested) as a table.
#ifndef DEVENUM_RECORDREPORT_H
#define DEVENUM_RECORDREPORT_H

// The records the signals carry.
enum class RecordKind { Interface, Camera };

// What a signal says happened to a record.
enum class RecordEvent { New, Update, Delete };

// How the records' signals are printed.
enum class ReportMode {
    JsonAll,        // --json: each signal as it comes
    JsonChanges,    // --json --changes: only new, gone and changed records
    TextChanges,    // --changes: a line per new, gone and changed record, field by field
    TextWatch,      // --watch after the first cycle's tables: new, gone, back, status
    Tables,         // nothing per signal: the tables at the end of the cycle say it
};

ReportMode ReportModeFor(bool bJson, bool bChanges, bool bWatchAfterFirstCycle);

// What devenum knows when a signal comes.
struct RecordSeen
{
    RecordEvent event = RecordEvent::New;
    bool bKnown = false;            // an earlier signal reported the record, not as gone
    bool bFieldsChanged = false;    // an update of a known record: some field differs
    bool bStatusChanged = false;    // ... and the camera's access status is one of them
};

enum class ReportLine {
    None,
    JsonRecord,     // the signal's JSON line with the whole record
    JsonChanges,    // the signal's JSON line with the fields that changed
    New,            // "new: " and the record's summary
    Back,           // "back: " and the summary (an added camera in reach again)
    Gone,           // "gone: " and the summary
    Changed,        // "changed: " and the changed fields
    Status,         // "status: A -> B" (a camera's access status)
};

ReportLine DecideReport(RecordKind kind, ReportMode mode, const RecordSeen& seen);

// The manager's signal that reports the event on the kind of record ("SigNewDevice" ...).
const char* SignalName(RecordKind kind, RecordEvent event);

#endif
