#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "fakes/stream_services.hpp"
#include "runtime/runtime.hpp"
#include "stream/message_processing.hpp"

namespace quorvel::stream {

// A running runtime and a recording back end behind the stream's services.
class ProcessingTest : public ::testing::Test {
 protected:
  runtime::Status process(std::string text) { return runtime::block_on(process_stream_message(services_, std::move(text))); }

  // A token whose trades are admitted: in both sets with a usable name.
  void admit(const std::string& mint, TokenMetadataFields row = {"Moon Cat", "MCAT", {}, {}, {}}) {
    backend_->put_row(mint, std::move(row));
    backend_->mark(mint);
  }

  bool in_metadata_mints(const std::string& mint) {
    auto set = backend_->metadata_mints.guarded().try_lock();
    return set && (*set)->contains(mint);
  }

  runtime::ScopedRuntime runtime_;
  std::shared_ptr<fakes::FakeStreamBackend> backend_ = std::make_shared<fakes::FakeStreamBackend>();
  StreamServices services_ = backend_->services();
};

}  // namespace quorvel::stream
