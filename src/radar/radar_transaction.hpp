#pragma once

#include "database/raw_transaction.hpp"
#include "runtime/result.hpp"
#include "runtime/task.hpp"
#include "stream/stream_services.hpp"

namespace quorvel::radar {

// After the stream stored `tx`: brings its token's record up to date and
// caches it, feeds the candle builder, moves the prices of the token's open
// trades, records the score on the stored row and sends
// "individual-token-update". Only a failed update of the record is an error;
// later failures are logged.
runtime::Task<runtime::Status> process_radar_transaction(database::RawTransaction tx);
// The same, with the score's write queued and "individual-token-update" sent
// without waiting for it: the task handed back logs its outcome, and the
// caller awaits it once it no longer holds the road up.
runtime::Task<stream::RadarTransactions::Handled> process_radar_transaction_queued(database::RawTransaction tx);
// The same for a trade the stream holds and stores after it, the score in
// its row: nothing is written here, and the score is handed back.
runtime::Task<stream::RadarTransactions::Handled> process_held_radar_transaction(database::RawTransaction tx);

// The stream's seam for it.
class StreamRadar final : public stream::RadarTransactions {
 public:
  runtime::Task<runtime::Status> process_radar_transaction(const database::RawTransaction& tx) override;
  runtime::Task<Handled> process_radar_transaction_queued(const database::RawTransaction& tx) override;
  runtime::Task<Handled> process_held_radar_transaction(const database::RawTransaction& tx) override;
};

}  // namespace quorvel::radar
