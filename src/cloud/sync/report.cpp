/*
 * Ties the fields of the sync reports to their JSON names, one table per type, so a renamed key
 * here changes what the interface receives.
 */
#include "cloud/sync/report.hpp"

namespace vernaco::cloud::sync {

using json::field;

const json::RecordDef<SyncReport>& SyncReport::record_def() {
  using R = SyncReport;
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The language runs this initialization once even when several threads arrive together.
  static const json::RecordDef<R> def{"SyncReport",
                                      {field("head", &R::head), field("pulled", &R::pulled),
                                       field("pushed", &R::pushed), field("merged", &R::merged),
                                       field("conflicts", &R::conflicts), field("warnings", &R::warnings),
                                       field("upToDate", &R::upToDate)}};
  return def;
}

const json::RecordDef<Milestone>& Milestone::record_def() {
  using M = Milestone;
  static const json::RecordDef<M> def{"Milestone",
                                      {field("snapshotId", &M::snapshotId), field("label", &M::label),
                                       field("createdBy", &M::createdBy), field("createdAt", &M::createdAt)}};
  return def;
}

const json::RecordDef<JoinProgress>& JoinProgress::record_def() {
  using P = JoinProgress;
  static const json::RecordDef<P> def{
      "JoinProgress", {field("bookId", &P::bookId), field("done", &P::done), field("total", &P::total)}};
  return def;
}

}  // namespace vernaco::cloud::sync
