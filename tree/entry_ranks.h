// The ranks of equal keys: per open order, in memory, for each record the
// place of its entry among the entries of the same key, so that the entry
// of one record in a long run of equal keys is found by one descent
// instead of a walk of the run (tree/find_record.cpp).
//
// Equal keys stay in insertion order: a new entry goes after the last
// entry of its key. A rank is a number that grows with every entry ranked;
// the map keeps this invariant:
//   within the run of one key, the entries whose records have a rank
//   (rank != 0) stand in the order of their ranks.
// It holds because a rank is given (1) to a new entry, which goes after
// every entry of its key and takes a rank above every rank given before,
// and (2) by a walk of a whole run, in the run's order, to every entry of
// it. A record keeps its rank when its entry leaves the tree: ranks are
// compared only among entries the tree holds, and the record's next entry
// takes a new rank (a key change puts the new entry in before it takes the
// old one out, and finds the old one by the record's earlier rank). Splits and rebalancing move entries between pages but
// never change their order, so they change no rank. A unique order keeps no equal keys, and no map.
//
// The map is only a hint: every entry the descent finds through it is
// checked against the page (this record, this key), and a search it cannot
// answer walks the run as before, which ranks the run again. The map
// remembers the header's change counter it agrees with and follows this
// process's own publishes; any other move of the counter (another
// process's change, a rebuild of a shared order) drops it, and so does a
// publish that fails. A rebuild of an exclusive order keeps the counter:
// its ranks fail the check and are given again run by run.
//
// Memory: 4 bytes per record number up to the highest ranked one, only for
// orders whose searches walked a long run; record numbers far beyond what
// the file's pages can hold are not ranked (the map is dropped). The map
// lives from the first long walk to the close of the order (DtxDropRanks).
#pragma once

#include <cstdint>
#include <vector>

struct NtxInfo;

class EntryRanks {
 public:
  // The rank of ulRecord's entry, 0 when it has none.
  uint32_t Of(uint32_t ulRecord) const { return ulRecord < ranks_.size() ? ranks_[ulRecord] : 0; }
  // Gives ulRecord a rank above every rank given so far. False when it
  // cannot be held (no memory, a record number beyond ulLimit, the ranks
  // used up): the map must then be dropped.
  bool Next(uint32_t ulRecord, uint32_t ulLimit);
  // The rank ulRecord had before its last one when it is the record ranked
  // last, else 0: between the insertion of a key change and the removal of
  // its old entry, the old entry's place among its equal keys.
  uint32_t Earlier(uint32_t ulRecord) const { return ulRecord == ulLastRecord_ ? ulEarlierRank_ : 0; }

  uint32_t usChangeCount = 0;  // the header change counter the ranks agree with

 private:
  std::vector<uint32_t> ranks_;  // by record number; 0 = no rank
  uint32_t ulLastRank_ = 0;
  uint32_t ulLastRecord_ = 0;   // the record ranked last
  uint32_t ulEarlierRank_ = 0;  // its rank before that
};

// The order's ranks when they still describe its file, else null: a map
// whose change counter is not the order's (another process changed the
// file) is dropped.
EntryRanks* DtxCurrentRanks(NtxInfo& order);
// Starts an empty map for the order (when it has none and keeps equal
// keys): its searches have walked a long run. Does nothing when memory
// cannot be had.
void DtxStartRanks(NtxInfo& order);
// The record number above which the order's ranks hold no record.
uint32_t DtxRankLimit(const NtxInfo& order);
// This process put an entry of ulRecord into the order's tree, after the
// last entry of its key.
void DtxRankInserted(NtxInfo& order, uint32_t ulRecord);
// This process publishes its changes with the change counter usNewCount
// (the order's usChangeCount is still the one before): ranks that agreed
// with the counter before agree with the new one; others are dropped.
void DtxRanksPublished(NtxInfo& order, uint32_t usNewCount);
// Frees the order's map (the close, or ranks that can no longer be kept).
void DtxDropRanks(NtxInfo& order);
