#include "sync/SyncCommand.h"

#include <unistd.h>

#include "clinic/ClinicConninfo.h"
#include "clinic/ClinicFollower.h"
#include "clinic/ClinicSchema.h"
#include "clinic/ClinicSync.h"
#include "clinic/PgConnection.h"
#include "clinic/SyncStatus.h"
#include "journal/JournalLocation.h"
#include "journal/ProcessTag.h"
#include "journal/UtcTime.h"
#include "settings/VeltroSettings.h"

namespace veltro {
namespace {

using namespace std::chrono_literals;

// Long enough for a note typed key by key to settle, short enough to reach the clinic soon.
constexpr auto kDetailsSettle = 1500ms;

struct Where {
    std::string journal;
    std::string conninfo;  // as libpq takes it
    std::string shown;     // fit for a message
};

// The journal and the database from the command line, else the settings, else the defaults;
// the reason in error when the database cannot be used.
bool Resolve(const SyncArgs& args, Where& where, std::string& error) {
    const VeltroSettings settings = ReadVeltroSettings();
    where.journal = ChooseJournalPath(args.journalPath, settings.journalPath);
    std::string database = args.database;
    std::string source = "--database";
    if (!args.databaseGiven && !settings.file.empty()) {
        database = settings.clinicDatabase;
        source = "[Clinic] Database= in " + settings.file.string();
    }
    if (!database.empty() || args.databaseGiven) {
        error = ConninfoProblem(database, source);
        if (!error.empty()) {
            return false;
        }
    }
    where.conninfo = ConninfoForLibpq(database);
    where.shown = database.empty() ? "(libpq's defaults)" : MaskedConninfo(database);
    return true;
}

int ExitFor(CClinicSync::Outcome outcome) {
    switch (outcome) {
        case CClinicSync::Outcome::UpToDate:
            return kSyncOk;
        case CClinicSync::Outcome::Refused:
            return kSyncRefused;
        default:
            return kSyncWaiting;
    }
}

SyncSettings Settings(const Where& where, std::chrono::milliseconds settle) {
    SyncSettings settings;
    settings.conninfo = where.conninfo;
    settings.detailsSettle = settle;
    return settings;
}

int InitDatabase(const Where& where, std::ostream& out, std::ostream& err) {
    CPgConnection connection;
    std::string error;
    if (!connection.Connect(where.conninfo, "veltro-sync") ||
        !InitClinicDatabase(connection, error)) {
        err << "veltro-sync: cannot set up the clinic database " << where.shown << ": "
            << (error.empty() ? connection.Fault().reason : error) << "\n";
        return kSyncRefused;
    }
    out << "The clinic database " << where.shown << " is at version " << kClinicSchemaVersion
        << ".\nRoles: " << kStationRole << " (adds and reads), " << kReaderRole
        << " (reads). Give each a password with psql's \\password before they log in.\n";
    return kSyncOk;
}

int Once(const Where& where, CJournalFollower& journal, std::ostream& out, std::ostream& err) {
    CClinicSync sync(journal, Settings(where, 0ms), HostName());
    // The status file is the follower's; without one running, this run keeps it.
    CSyncStatusFile statusFile;
    std::string lockError;
    const bool keepsStatus = statusFile.Lock(SyncStatusPath(where.journal), lockError);
    const auto previous = ReadSyncStatus(SyncStatusPath(where.journal));
    if (previous) {
        sync.AssumeConfirmed(previous->confirmedRecordId, previous->confirmedRevision);
    }
    CClinicSync::Outcome outcome;
    while ((outcome = sync.Step()) == CClinicSync::Outcome::More) {
    }
    SyncStatus status;
    status.writer = CurrentProcessTag();
    status.recordsWaiting = sync.RecordsWaiting().value_or(0);
    status.sessionChangesWaiting = sync.SessionChangesWaiting();
    if (sync.Fault()) {
        status.faultSince =
            previous && !previous->faultSince.empty() ? previous->faultSince : UtcIsoNow();
        status.reason = sync.Fault().reason;
        err << "veltro-sync: the clinic database " << where.shown
            << (outcome == CClinicSync::Outcome::Refused ? " refuses: " : " is unreachable: ")
            << sync.Fault().reason << "\n";
    }
    status.confirmedRecordId = sync.ConfirmedRecordId();
    status.confirmedRevision = sync.ConfirmedRevision();
    if (keepsStatus) {
        statusFile.Write(status);
    }
    out << SyncStatusText(status) << "\n";
    return ExitFor(outcome);
}

int Status(const Where& where, CJournalFollower& journal, std::ostream& out, std::ostream& err) {
    const auto followed = ReadSyncStatus(SyncStatusPath(where.journal));
    if (followed && ProcessTagIsAlive(followed->writer)) {
        out << SyncStatusText(*followed) << "\n";
        return followed->UpToDate() ? kSyncOk : kSyncWaiting;
    }
    err << "veltro-sync: no veltro-sync --follow runs for " << where.journal
        << "; asking the server\n";
    CClinicSync sync(journal, Settings(where, 0ms), HostName());
    SyncStatus status;
    if (!sync.Check(status.recordsWaiting, status.sessionChangesWaiting)) {
        // What waits is counted from what was last known to be on the server.
        if (followed) {
            sync.AssumeConfirmed(followed->confirmedRecordId, followed->confirmedRevision);
        }
        status.recordsWaiting = sync.RecordsWaiting().value_or(0);
        status.sessionChangesWaiting = sync.SessionChangesWaiting();
        status.faultSince =
            followed && !followed->faultSince.empty() ? followed->faultSince : UtcIsoNow();
        status.reason = sync.Fault().reason;
    }
    out << SyncStatusText(status) << "\n";
    return status.UpToDate() ? kSyncOk : kSyncWaiting;
}

int Follow(const Where& where, CJournalFollower& journal, std::ostream& err, int stopFd) {
    CSyncStatusFile statusFile;
    std::string error;
    if (!statusFile.Lock(SyncStatusPath(where.journal), error)) {
        err << "veltro-sync: " << error << "\n";
        return kSyncRefused;
    }
    CClinicSync sync(journal, Settings(where, kDetailsSettle), HostName());
    if (const auto previous = ReadSyncStatus(SyncStatusPath(where.journal))) {
        sync.AssumeConfirmed(previous->confirmedRecordId, previous->confirmedRevision);
    }
    err << "veltro-sync: following " << where.journal << " (station " << journal.StationId()
        << " on " << HostName() << ") into " << where.shown << std::endl;
    CClinicFollower follower(journal, sync, statusFile, err);
    return follower.Run(stopFd);
}

}  // namespace

int RunSync(const SyncArgs& args, std::ostream& out, std::ostream& err, int stopFd) {
    Where where;
    std::string error;
    if (!Resolve(args, where, error)) {
        err << "veltro-sync: " << error << "\n";
        return kSyncRefused;
    }
    if (args.action == SyncArgs::Action::InitDatabase) {
        return InitDatabase(where, out, err);
    }
    CJournalFollower journal;
    if (!journal.Open(where.journal)) {
        err << "veltro-sync: cannot read the journal " << where.journal << ": "
            << journal.LastError() << "\n";
        return kSyncRefused;
    }
    switch (args.action) {
        case SyncArgs::Action::Once:
            return Once(where, journal, out, err);
        case SyncArgs::Action::Status:
            return Status(where, journal, out, err);
        case SyncArgs::Action::Follow:
            return Follow(where, journal, err, stopFd);
        default:
            return kSyncBadArguments;
    }
}

}  // namespace veltro
